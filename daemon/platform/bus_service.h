#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/reply.h"

namespace vorn::platform {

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
  /// Performs one call. Runs on a worker thread and may take as long as it needs.
  virtual Reply perform(const std::string& action, const std::string& payload) = 0;
};

/// Owns the name "ai.vorn.helper" on the system bus and serves `Perform(ss) -> s` on the object
/// "/ai/vorn/helper", interface "ai.vorn.helper", to every caller that `handler` admits; a refused
/// caller gets org.freedesktop.DBus.Error.AccessDenied. Calls of one caller are answered in order;
/// different callers are served at the same time. Returns only when the bus connection cannot be
/// made or ends, with the exit status for the process.
int serveOnSystemBus(CallHandler& handler);

}  // namespace vorn::platform
