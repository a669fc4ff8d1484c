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

/// Whether the start of the helper's unit that a call sent at `since` waits for has failed, asked
/// at `now` (CLOCK_MONOTONIC, µs) of systemd on `bus`: the unit failed after `since`, or failed
/// before and, a second after `since`, nothing starts it again. Fills `failure` when so. A unit
/// that cannot be asked about has not failed.
bool startFailedSince(sd_bus* bus, std::uint64_t since, std::uint64_t now, StartFailure& failure);

}  // namespace vornctl
