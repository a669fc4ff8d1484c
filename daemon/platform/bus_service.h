#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/reply.h"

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

/// What the bus front asks of the service it carries.
class CallHandler {
 public:
  virtual ~CallHandler() = default;
  /// Whether process `pid` may call. Asked once per caller connection, before any of its calls
  /// runs, on a worker thread.
  virtual bool admit(pid_t pid) = 0;
  /// The reply to `action` when it takes no work at all; none otherwise. Asked on the bus
  /// thread, so it must answer at once.
  virtual std::optional<Reply> instantReply(const std::string& action) = 0;
  /// Whether `action` reads its payload. Asked on the bus thread as each call arrives, so that a
  /// payload nobody will read is let go at once.
  virtual bool readsPayload(std::string_view action) = 0;
  /// The authorization (a polkit action id) that user `uid` needs to call `action` with
  /// `payload`; empty when it needs none. Asked on the bus thread when the call is next to run,
  /// for an action without an instant reply and a caller other than root.
  virtual std::string authorizationFor(const std::string& action, std::string_view payload, uint32_t uid) = 0;
  /// Performs one call. Runs on a worker thread and may take as long as it needs.
  virtual Reply perform(const std::string& action, const std::string& payload) = 0;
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
