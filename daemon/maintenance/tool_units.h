#pragma once

#include <vector>

#include "platform/transient_unit.h"

// The confinement of each maintenance tool's own unit, where systemd runs the tools: what that
// tool's work allows, and no more. The daemon's own unit no longer carries any of it.
namespace vorn::maintenance {

/// purge: sync, then a write to /proc/sys/vm/drop_caches; nothing else.
const std::vector<platform::UnitProperty>& purgeUnit();
/// periodic: the machine's daily, weekly and monthly jobs as root (timers' services through
/// systemd, cron scripts that write under /var, switch users, signal daemons, use the network).
const std::vector<platform::UnitProperty>& periodicUnit();
/// diskutil: reads the user databases and changes owners and modes in a user's home, wherever
/// it is.
const std::vector<platform::UnitProperty>& diskutilUnit();

}  // namespace vorn::maintenance
