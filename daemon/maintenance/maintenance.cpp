#include "maintenance/maintenance.h"

#include "platform/process.h"
#include "platform/tool_output.h"

namespace vorn::maintenance {
namespace {

ToolReply run(const std::string& tool, const std::vector<std::string>& arguments) {
  auto run = platform::runProcess(tool, arguments);
  const bool succeeded = run && run->status == 0;
  return ToolReply{platform::rawOutput(std::move(run)), succeeded};
}

}  // namespace

ToolReply purge() { return run("/usr/libexec/vorn-helper/purge", {}); }

ToolReply periodic() { return run("/usr/libexec/vorn-helper/periodic", {"daily", "weekly", "monthly"}); }

ToolReply resetUserPermissions(std::string_view payload) {
  // No user id comes near this; a larger payload would only be copied into the tool's arguments.
  if (payload.size() > kMaxPayloadBytes) return ToolReply{"payload too large", false};
  const std::string user = payload.empty() ? std::to_string(platform::realUserId()) : std::string(payload);
  return run("/usr/libexec/vorn-helper/diskutil", {"resetUserPermissions", "/", user});
}

}  // namespace vorn::maintenance
