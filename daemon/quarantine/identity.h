#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/refusal.h"

// The checks that tie a leftover to the application being removed: by name, and for launchd
// job files by the signing team of the program the job starts.
namespace vorn::quarantine::SystemQuarantine {

/// Reasons `verifyLaunchdTeam` gives for refusing a job file.
inline constexpr std::string_view kUnparsableJob = "无法解析 launchd plist";
inline constexpr std::string_view kNoProgram = "缺少程序路径";
inline constexpr std::string_view kSharedUpdater = "共享更新器，不自动隔离";
inline constexpr std::string_view kUnreadableHelperTeam = "无法读取 helper 签名";
inline constexpr std::string_view kTeamMismatch = "签名 Team ID 不匹配";

/// The team identifier in `codesign -d --verbose=4` output: the rest of the first non-empty
/// line that begins with "TeamIdentifier=", spaces and tabs trimmed. None when there is no such
/// line, when that line holds nothing else (later lines are not looked at), or when `output` is
/// not valid UTF-8.
std::optional<std::string> teamIdFromOutput(std::string_view output);

/// The signing team of the item at `path`, as "/usr/bin/codesign" reports it; none when the tool
/// cannot be started or reports no team. Its exit status is not consulted. A path that begins
/// with "-" is passed as "./" and the path, the same file, so that it is never read as an option.
std::optional<std::string> teamId(const std::string& path);

/// Whether `path` belongs to the application by name, ignoring case: it contains `bundleId`
/// (when not empty), or one of the pieces of `appName` (split at every character that is not a
/// letter, mark or number) that is longer than 3 characters. Matches cover whole characters.
bool matchesApp(std::string_view path, std::string_view bundleId, std::string_view appName);

/// `matchesApp` for the many paths of one request: the application's side is worked out once.
class AppMatcher {
 public:
  AppMatcher(std::string_view bundleId, std::string_view appName);
  bool matches(std::string_view path) const;

 private:
  std::string bundleId_;             // lowercased; empty when none is given
  std::vector<std::string> pieces_;  // the lowercased name's pieces longer than 3 characters
};

/// Whether the job with `label` (none counts as empty) running `program` is an updater that
/// several applications share, recognised by name ("keystone", "googleupdate", "shipit",
/// "sparkle") anywhere in the label or the program path, ignoring case.
bool isSharedUpdater(const std::optional<std::string>& label, std::string_view program);

/// Whether the launchd job file at `path` starts a program signed by `appTeam`: none when it
/// does, else the reason why not. Shared updaters are always refused.
std::optional<platform::Refusal> verifyLaunchdTeam(const std::string& path, const std::string& appTeam);

}  // namespace vorn::quarantine::SystemQuarantine
