#include "exit_status.h"

#include <cstring>

namespace vornctl {

namespace {

// Refusals: by the bus's policy, by the helper's admission, or by polkit through the helper.
const char* const kRefusalNames[] = {
    "org.freedesktop.DBus.Error.AccessDenied",
    "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
    "org.freedesktop.DBus.Error.AuthFailed",
};

// The helper is not there to answer: not installed, not started, gone during the call, or not
// offering its object.
const char* const kUnreachableNames[] = {
    "org.freedesktop.DBus.Error.ServiceUnknown",
    "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.NoReply",
    "org.freedesktop.DBus.Error.NoServer",
    "org.freedesktop.DBus.Error.Disconnected",
    "org.freedesktop.DBus.Error.Timeout",
    "org.freedesktop.DBus.Error.TimedOut",
    "org.freedesktop.DBus.Error.UnknownObject",
    "org.freedesktop.DBus.Error.UnknownInterface",
    "org.freedesktop.DBus.Error.UnknownMethod",
};

bool isOneOf(const char* name, const char* const* names, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(name, names[i]) == 0) return true;
  }
  return false;
}

}  // namespace

int statusOfError(const char* name) {
  if (name == nullptr) return kFailed;
  if (isOneOf(name, kRefusalNames, sizeof kRefusalNames / sizeof *kRefusalNames)) return kRefused;
  if (isOneOf(name, kUnreachableNames, sizeof kUnreachableNames / sizeof *kUnreachableNames)) return kUnreachable;
  // Bus activation's failures: org.freedesktop.DBus.Error.Spawn.ChildExited and the like.
  if (std::strncmp(name, "org.freedesktop.DBus.Error.Spawn.", 33) == 0) return kUnreachable;
  return kFailed;
}

}  // namespace vornctl
