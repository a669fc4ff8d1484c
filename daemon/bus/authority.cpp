#include "bus/authority.h"

#include <memory>

namespace vorn::bus {
namespace {

constexpr char kAuthority[] = "org.freedesktop.PolicyKit1";
constexpr char kAuthorityPath[] = "/org/freedesktop/PolicyKit1/Authority";
constexpr char kAuthorityInterface[] = "org.freedesktop.PolicyKit1.Authority";
constexpr uint32_t kAllowUserInteraction = 1;

// A prompt waits for a person; a question without one is answered at once or not at all.
constexpr uint64_t kInteractiveTimeoutMicroseconds = 30ull * 60 * 1000 * 1000;
constexpr uint64_t kQuickTimeoutMicroseconds = 25ull * 1000 * 1000;

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

}  // namespace

platform::Failure askAuthorization(sd_bus* bus, sd_bus_slot** slot, const std::string& sender, const std::string& actionId,
                         bool interactive, sd_bus_message_handler_t done, void* userdata) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, kAuthority, kAuthorityPath, kAuthorityInterface,
                                         "CheckAuthorization");
  // sd-bus answers a negative errno.
  if (r < 0) return platform::SystemError{-r};
  std::unique_ptr<sd_bus_message, MessageUnref> call(raw);
  // The subject is the caller's connection: polkit looks up its user and session through the bus
  // itself, so nothing the caller controls decides who it is.
  r = sd_bus_message_append(raw, "(sa{sv})s", "system-bus-name", 1, "name", "s", sender.c_str(), actionId.c_str());
  if (r >= 0) r = sd_bus_message_append(raw, "a{ss}", 0);
  if (r >= 0) r = sd_bus_message_append(raw, "us", interactive ? kAllowUserInteraction : 0u, "");
  if (r >= 0) {
    r = sd_bus_call_async(bus, slot, raw, done, userdata,
                          interactive ? kInteractiveTimeoutMicroseconds : kQuickTimeoutMicroseconds);
  }
  if (r < 0) return platform::SystemError{-r};
  return std::nullopt;
}

Authorization authorizationOf(sd_bus_message* reply) {
  if (sd_bus_message_is_method_error(reply, nullptr)) return Authorization::Denied;
  int authorized = 0;
  int challenge = 0;
  if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0 ||
      sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0) {
    return Authorization::Denied;
  }
  if (authorized) return Authorization::Granted;
  return challenge ? Authorization::NeedsInteraction : Authorization::Denied;
}

}  // namespace vorn::bus
