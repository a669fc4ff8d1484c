#pragma once

// Where systemd starts the helper for the bus, a start that fails is not always passed on: the
// bus answers the waiting call only when its own activation time-out (25 s) has passed. vornctl
// watches the helper's unit through systemd's bus API meanwhile, and reports the failure itself.

#include <systemd/sd-bus.h>

#include <cstdint>

namespace vornctl {

/// What systemd says of a start of the helper's unit that failed.
struct StartFailure {
  char result[32];  ///< the unit's Result, such as "exit-code" or "timeout"
  int status;       ///< the exit status of its main process
};

/// Whether systemd runs the machine (/run/systemd/system exists), so that the helper's unit is
/// there to watch.
bool systemdRuns();

/// Whether the helper's unit has failed at or after `since` (CLOCK_MONOTONIC, µs), asking
/// systemd on `bus`; fills `failure` when so. A unit that cannot be asked about has not failed.
bool startFailedSince(sd_bus* bus, std::uint64_t since, StartFailure& failure);

}  // namespace vornctl
