#pragma once

#include <string>
#include <vector>

#include "periodic/systemd_bus.h"
#include "periodic/timer_periods.h"

namespace vorn::tools {

/// Whether systemd runs this machine: "/run/systemd/system" exists.
bool systemdIsRunning();

/// A connection to the system bus, where systemd's manager answers.
systemd::BusResult<systemd::Bus> connectSystemd();

/// Every timer systemd has loaded (load state "loaded"), with the unit it starts and its calendar
/// triggers as systemd normalized them; or the error of the first call that failed.
systemd::BusResult<std::vector<Timer>> loadedTimers(sd_bus* bus);

}  // namespace vorn::tools
