#pragma once

#include <cstddef>

#include "platform/call_handler.h"

namespace vorn::platform {

/// The names under which a service appears on the bus, and its own error names.
struct BusIdentity {
  const char* busName;
  const char* objectPath;
  const char* interface;
  /// For Reply::Kind::UnknownAction and Reply::Kind::UnhandledAction.
  const char* unknownActionError;
  const char* unhandledActionError;
};

/// At most this many calls of one caller wait or run; the next is refused with
/// org.freedesktop.DBus.Error.LimitsExceeded.
inline constexpr std::size_t kMaxPendingCallsPerCaller = 64;
/// At most this many calls run at once, in all; the rest wait their turn in order of readiness.
inline constexpr std::size_t kMaxRunningCalls = 16;

/// Owns `identity.busName` on the system bus and serves `Perform(ss) -> s` on its object and
/// interface to every caller that `handler` admits; a refused caller gets
/// org.freedesktop.DBus.Error.AccessDenied "access denied". Before a call runs, its caller is
/// authorized for the call's authorization: root always, anyone else when polkit says so, asked
/// without blocking (refused: AccessDenied "not authorized"; possible only with an
/// authentication the call did not allow: InteractiveAuthorizationRequired). Calls of one caller
/// are answered in order; different callers are served at the same time. Returns only when the
/// bus connection cannot be made or ends, with the exit status for the process.
int serveOnSystemBus(CallHandler& handler, const BusIdentity& identity);

}  // namespace vorn::platform
