#include "maintenance/maintenance.h"

#include "platform/process.h"
#include "service/helper.h"

namespace vorn::maintenance {

std::string purge() { return service::Helper::run("/usr/sbin/purge", {}); }

std::string periodic() { return service::Helper::run("/usr/sbin/periodic", {"daily", "weekly", "monthly"}); }

std::string resetUserPermissions(std::string_view payload) {
  // No user id comes near this; a larger payload would only be copied into the tool's arguments.
  if (payload.size() > kMaxPayloadBytes) return "payload too large";
  const std::string user = payload.empty() ? std::to_string(platform::realUserId()) : std::string(payload);
  return service::Helper::run("/usr/sbin/diskutil", {"resetUserPermissions", "/", user});
}

}  // namespace vorn::maintenance
