#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

/// What the application asks to have quarantined when it removes an application.
struct QuarantineRequest {
  /// Candidate leftovers, handled in this order.
  std::vector<std::string> paths;
  /// The removed application's bundle identifier; may be empty.
  std::string bundleId;
  /// Its display name, for matching paths by name.
  std::string appName;
  /// Its bundle, whose signing team launchd job files in `verifyTeamPaths` must share.
  std::string appPath;
  /// The user whose launchd domain runs the agents among `paths`.
  std::uint32_t uid = 0;
  /// Entries of `paths` that are launchd job files whose program must carry the app's team.
  std::vector<std::string> verifyTeamPaths;
};

/// The request held in `payload`, a JSON object with all six members: none when a member is
/// missing, null or of the wrong type, when a list holds anything but texts, or when `uid` is not
/// a whole number from 0 to 4294967295. Other members are ignored.
std::optional<QuarantineRequest> decodeQuarantineRequest(std::string_view payload);

}  // namespace vorn
