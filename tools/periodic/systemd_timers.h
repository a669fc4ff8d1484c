#pragma once

#include <string>
#include <variant>
#include <vector>

#include "periodic/systemd_bus.h"
#include "periodic/timer_periods.h"

namespace vorn::tools {

/// Whether systemd runs this machine: "/run/systemd/system" exists.
bool systemdIsRunning();

/// A connection to the system bus, where systemd's manager answers; or the error text.
std::variant<systemd::Bus, std::string> connectSystemd();

/// Every timer systemd has loaded (load state "loaded"), with the unit it starts and its calendar
/// triggers as systemd normalized them; or the error text of the first call that failed.
std::variant<std::vector<Timer>, std::string> loadedTimers(sd_bus* bus);

}  // namespace vorn::tools
