#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bus/call_handler.h"
#include "platform/reply.h"

namespace vorn::service {

/// The one service object: admits callers and performs their actions.
class Helper final : public bus::CallHandler {
 public:
  bool admit(pid_t pid) override { return isAppProcess(pid); }
  const bus::ActionRow* find(std::string_view action) override;
  std::optional<platform::Reply> instantReply(const bus::ActionRow* row, const std::string& action) override;
  bool readsPayload(const bus::ActionRow* row) override;
  std::string authorizationFor(const bus::ActionRow* row, std::string_view payload, uint32_t uid) override;
  platform::Reply perform(const bus::ActionRow* row, const std::string& action, std::string_view payload,
                          const bus::CallerIdentity& caller) override;
  void refused(const std::string& action, const bus::CallerIdentity& caller, std::string_view refusal) override;

  /// Whether process `pid` runs an executable inside an application bundle (judged by the first
  /// ".app/" of its path) whose identifier is exactly "vur.urizod.ova".
  static bool isAppProcess(pid_t pid);
};

}  // namespace vorn::service
