#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"

namespace vorn::platform {

/// An allow or deny list of a unit property of D-Bus type "(bas)", such as
/// RestrictAddressFamilies or SystemCallFilter.
struct UnitList {
  bool allow = true;
  std::vector<std::string> items;
};

/// One property of a transient service unit, by its D-Bus name and type: "b", "s", "t", "as" or
/// "(bas)" (see org.freedesktop.systemd1(5)).
struct UnitProperty {
  std::string name;
  std::variant<bool, std::string, std::uint64_t, std::vector<std::string>, UnitList> value;
};

/// Whether systemd runs the machine (/run/systemd/system exists), so that units can be started.
bool systemdRuns();

/// Runs the executable at the absolute `path` with `arguments` as a transient service unit of
/// systemd, as `systemd-run --wait --pipe` does: started through systemd's bus API with
/// `properties` (its confinement), its standard output and standard error joined in one pipe
/// that is drained while it runs, and waited for until the unit has ended. The unit's name is
/// `prefix`, a unique part and ".service". Answers what runProcess answers: the exit status (or
/// the signal that ended the main process) and the output. Fails with the errno of what kept the
/// unit from starting: an executable that cannot be run, the bus, or systemd's refusal.
Result<ProcessRun> runInTransientUnit(const std::string& prefix, const std::string& path,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<UnitProperty>& properties);

}  // namespace vorn::platform
