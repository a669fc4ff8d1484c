#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/reply.h"

namespace vorn::bus {

/// Who made a call, as the bus reports the caller's connection.
struct CallerIdentity {
  uint32_t uid = 0;
  pid_t pid = 0;
};

/// One action as the service behind the bus front defines it. The front finds it once for each
/// call, keeps it with the call and hands it back with every later question about the call; it
/// never looks inside. Null stands for a name the service does not know.
struct ActionRow;

/// What the bus front asks of the service it carries.
class CallHandler {
 public:
  virtual ~CallHandler() = default;
  /// Whether process `pid` may call. Asked once per caller connection, before any of its calls
  /// runs, on a worker thread.
  virtual bool admit(pid_t pid) = 0;
  /// The row of the action named `action`; null when there is none. Asked on the bus thread once
  /// for each call, as it arrives; the questions below get its answer as `row`.
  virtual const ActionRow* find(std::string_view action) = 0;
  /// The reply to a call of `action` when it takes no work at all; none otherwise. Asked on the
  /// bus thread, so it must answer at once.
  virtual std::optional<platform::Reply> instantReply(const ActionRow* row, const std::string& action) = 0;
  /// Whether the action reads its payload. Asked on the bus thread as each call arrives, so that
  /// a payload nobody will read is let go at once.
  virtual bool readsPayload(const ActionRow* row) = 0;
  /// The authorization (a polkit action id) that user `uid` needs to call the action with
  /// `payload`; empty when it needs none. Asked on the bus thread when the call is next to run,
  /// for an action without an instant reply and a caller other than root.
  virtual std::string authorizationFor(const ActionRow* row, std::string_view payload, uint32_t uid) = 0;
  /// Performs one call of `action` by `caller`. Runs on a worker thread and may take as long as
  /// it needs; `payload` stays valid until it returns.
  virtual platform::Reply perform(const ActionRow* row, const std::string& action, std::string_view payload,
                        const CallerIdentity& caller) = 0;
  /// Told of a call of `caller` refused before it ran, with the refusal's text. On the bus thread.
  virtual void refused(const std::string& action, const CallerIdentity& caller, std::string_view refusal) = 0;
};

}  // namespace vorn::bus
