#include "maintenance/maintenance.h"

#include "maintenance/tool_units.h"
#include "platform/process.h"
#include "platform/tool_output.h"
#include "platform/transient_unit.h"

namespace vorn::maintenance {
namespace {

// Where systemd runs, each tool runs in a unit of its own, confined to its own work (and out of
// the daemon's cgroup, so that a stop of the daemon never ends it); elsewhere as the daemon's child.
ToolReply run(const std::string& tool, const std::vector<std::string>& arguments,
              const std::vector<platform::UnitProperty>& unit) {
  auto run = platform::systemdRuns()
                 ? platform::runInTransientUnit("vorn-" + tool.substr(tool.rfind('/') + 1), tool, arguments, unit)
                 : platform::runProcess(tool, arguments);
  const bool succeeded = run && run->status == 0;
  return ToolReply{platform::rawOutput(std::move(run)), succeeded};
}

}  // namespace

ToolReply purge() { return run("/usr/libexec/vorn-helper/purge", {}, purgeUnit()); }

ToolReply periodic() {
  return run("/usr/libexec/vorn-helper/periodic", {"daily", "weekly", "monthly"}, periodicUnit());
}

ToolReply resetUserPermissions(std::string_view payload) {
  // No user id comes near this; a larger payload would only be copied into the tool's arguments.
  if (payload.size() > kMaxPayloadBytes) return ToolReply{"payload too large", false};
  const std::string user = payload.empty() ? std::to_string(platform::realUserId()) : std::string(payload);
  return run("/usr/libexec/vorn-helper/diskutil", {"resetUserPermissions", "/", user}, diskutilUnit());
}

}  // namespace vorn::maintenance
