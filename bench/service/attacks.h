#pragma once

#include "daemon_process.h"

/// Runs each attack on the daemon in turn and prints its figures; answers the exit status.
int runAttacks(const vorn::test::DaemonProcess& daemon);
