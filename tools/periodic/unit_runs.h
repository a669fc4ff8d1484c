#pragma once

#include <systemd/sd-bus.h>

#include <string>
#include <vector>

#include "periodic/systemd_bus.h"

namespace vorn::tools {

/// A unit whose run failed, and why: the service's result ("exit-code", "signal", "timeout"…),
/// else the start job's ("failed", "dependency", "canceled"…), else the manager's error message
/// when it would not start the unit at all.
struct UnitFailure {
  std::string unit;
  std::string reason;
};

/// Starts every unit of `units` through systemd's manager (StartUnit, mode "replace"), all at
/// once so the manager orders them by their own dependencies, and waits until each start job has
/// ended and no unit's process still runs. A unit whose condition is not met counts as run.
/// Answers the failed units, in the order of `units`; or the error when the bus itself fails, so
/// that nothing more can be learnt.
systemd::BusResult<std::vector<UnitFailure>> runUnits(sd_bus* bus, const std::vector<std::string>& units);

}  // namespace vorn::tools
