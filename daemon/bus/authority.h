#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

#include "platform/system_error.h"

namespace vorn::bus {

/// What the system's authority answered about one caller and one action.
enum class Authorization {
  Granted,
  /// Granted only after the caller's user authenticates, which the call did not allow.
  NeedsInteraction,
  /// Refused, or no answer could be had: anything but a plain yes counts as no.
  Denied,
};

/// Asks polkit, without waiting, whether the connection `sender` may do `actionId`;
/// `interactive` lets polkit ask the caller's user to authenticate, which can take minutes.
/// `done` gets the answer (read it with authorizationOf); the call ends when `slot` is released.
/// Fails, with `slot` untouched, when the question cannot be sent.
platform::Failure askAuthorization(sd_bus* bus, sd_bus_slot** slot, const std::string& sender, const std::string& actionId,
                     bool interactive, sd_bus_message_handler_t done, void* userdata);

/// The answer that `reply` to askAuthorization carries; Denied for an error or a malformed reply.
Authorization authorizationOf(sd_bus_message* reply);

}  // namespace vorn::bus
