#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/call_handler.h"
#include "platform/reply.h"

namespace vorn::service {

/// The one service object: admits callers and performs their actions.
class Helper final : public platform::CallHandler {
 public:
  bool admit(pid_t pid) override { return isAppProcess(pid); }
  std::optional<platform::Reply> instantReply(const std::string& action) override;
  bool readsPayload(std::string_view action) override;
  std::string authorizationFor(const std::string& action, std::string_view payload, uint32_t uid) override;
  platform::Reply perform(const std::string& action, std::string_view payload,
                          const platform::CallerIdentity& caller) override;
  void refused(const std::string& action, const platform::CallerIdentity& caller, std::string_view refusal) override;

  /// Whether process `pid` runs an executable inside an application bundle (judged by the first
  /// ".app/" of its path) whose identifier is exactly "vur.urizod.ova".
  static bool isAppProcess(pid_t pid);

  /// Runs the tool at the absolute path `tool` with `arguments` and answers everything it wrote
  /// to standard output and standard error, exactly as written; the empty text when that is not
  /// valid UTF-8; "failed: " and the system's error text when it cannot be started. The exit
  /// status is not looked at.
  static std::string run(const std::string& tool, const std::vector<std::string>& arguments);
};

}  // namespace vorn::service
