#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "periodic/timer_periods.h"

namespace vorn::tools {

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using SystemBus = std::unique_ptr<sd_bus, BusClose>;

/// Whether systemd runs this machine: "/run/systemd/system" exists.
bool systemdIsRunning();

/// A connection to systemd's manager on the system bus, subscribed to its signals; or the error
/// text.
std::variant<SystemBus, std::string> connectSystemd();

/// Every timer systemd has loaded (load state "loaded"), with the unit it starts and its calendar
/// triggers as systemd normalized them; or the error text of the first call that failed.
std::variant<std::vector<Timer>, std::string> loadedTimers(sd_bus* bus);

}  // namespace vorn::tools
