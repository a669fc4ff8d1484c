#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::quarantine {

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

/// The most paths one request may name; a run's time and its manifest grow with them.
inline constexpr std::size_t kMaxQuarantinePaths = 4096;

/// The longest `bundleId` and `appName` one request may give, in bytes: every manifest, and every
/// record of every listing, keeps them.
inline constexpr std::size_t kMaxAppNameBytes = 1024;

/// The request held in `payload`, a JSON object with all six members: none when a member is
/// missing, null or of the wrong type, when a list holds anything but texts, when `uid` is not
/// a whole number from 0 to 4294967295, when `paths` names more than `kMaxQuarantinePaths`, when
/// `bundleId` or `appName` is longer than `kMaxAppNameBytes`, or
/// when `payload` is longer than the payload limit (then it is not parsed at all). Other members
/// are ignored.
std::optional<QuarantineRequest> decodeQuarantineRequest(std::string_view payload);

}  // namespace vorn::quarantine
