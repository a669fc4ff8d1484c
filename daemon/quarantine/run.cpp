#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/file_io.h"
#include "platform/unicode.h"
#include "quarantine/identity.h"
#include "quarantine/policy.h"
#include "quarantine/request.h"
#include "quarantine/response.h"
#include "quarantine/store.h"
#include "quarantine/system_quarantine.h"

namespace vorn::SystemQuarantine {
namespace {

constexpr std::string_view kLaunchctl = "/bin/launchctl";
constexpr std::string_view kDaemonJobs = "/Library/LaunchDaemons/";
constexpr std::string_view kAgentJobs = "/Library/LaunchAgents/";

// Reasons an item is not moved.
constexpr std::string_view kNotAllowed = "不在允许的 /Library 子树";
constexpr std::string_view kNoMatch = "路径与 App 名称/bundle id 不匹配";
constexpr std::string_view kNoAppTeam = "无法读取 App 签名";
constexpr std::string_view kGone = "已不存在或无法读取";
constexpr std::string_view kSymbolicLink = "是符号链接";

// What one request is judged against.
struct Judge {
  const QuarantineRequest& request;
  std::unordered_set<std::string> verifySet;
  std::optional<std::string> appTeam;

  // Why `path` may not be touched, judged by place, name and team; none when it may.
  std::optional<std::string> refusal(const std::string& path) const {
    if (!SystemQuarantinePolicy::isAllowed(path)) return std::string(kNotAllowed);
    if (!matchesApp(path, request.bundleId, request.appName)) return std::string(kNoMatch);
    if (!verifySet.contains(path)) return std::nullopt;
    if (!appTeam) return std::string(kNoAppTeam);
    return verifyLaunchdTeam(path, *appTeam);
  }
};

// Stops the launchd job that `path` defines, when it is one; answers the bootout entry.
std::optional<std::string> bootOut(const std::string& path, std::uint32_t uid) {
  std::string domain;
  if (platform::hasCharacterPrefix(path, kDaemonJobs)) {
    domain = "system";
  } else if (platform::hasCharacterPrefix(path, kAgentJobs)) {
    domain = "gui/" + std::to_string(uid);
  } else {
    return std::nullopt;
  }
  return path + ": " + runTool(std::string(kLaunchctl), {"bootout", domain, path});
}

// Moves one item into `directory`, or answers why it stays.
std::optional<std::string> quarantineItem(const std::string& path, const std::string& directory,
                                          std::vector<QuarantineMoved>& moved) {
  switch (platform::itemKind(path)) {
    case platform::ItemKind::Missing:
      return std::string(kGone);
    case platform::ItemKind::SymbolicLink:
      return std::string(kSymbolicLink);
    default:
      break;
  }
  const std::string destination = QuarantineStore::itemDestination(directory, path);
  // The move resolves both parents without following links, so a link swapped in above the
  // item after the checks makes it fail instead of reaching outside the allowed subtrees.
  if (auto error = platform::moveItem(path, destination)) return error;
  moved.push_back({path, destination});
  return std::nullopt;
}

QuarantineResponse quarantine(const QuarantineRequest& request) {
  if (request.paths.empty()) return QuarantineResponse::failure("paths is empty");

  Judge judge{request, {request.verifyTeamPaths.begin(), request.verifyTeamPaths.end()}, std::nullopt};
  if (!judge.verifySet.empty()) judge.appTeam = teamId(request.appPath);

  // Jobs are stopped before anything moves; a path listed twice is stopped twice.
  QuarantineResponse response;
  for (const auto& path : request.paths) {
    if (judge.refusal(path)) continue;
    if (auto entry = bootOut(path, request.uid)) response.bootout.push_back(std::move(*entry));
  }

  const std::string directory = QuarantineStore::newDirectoryPath(platform::secondsSinceEpoch());
  if (auto error = QuarantineStore::createDirectory(directory)) {
    return QuarantineResponse::failure("无法创建隔离目录：" + *error);
  }
  response.quarantine = directory;
  response.manifest = QuarantineStore::manifestPath(directory);

  std::unordered_set<std::string> seen;
  for (const auto& path : request.paths) {
    if (!seen.insert(path).second) continue;
    auto reason = judge.refusal(path);
    if (!reason) reason = quarantineItem(path, directory, response.moved);
    if (reason) response.failed.push_back({path, std::move(*reason)});
  }

  // The manifest's time is read after the last move, so it may be later than the name's.
  const auto createdAt = static_cast<std::int64_t>(std::trunc(platform::secondsSinceEpoch()));
  const QuarantineManifest manifest{std::string(kQuarantineManifestSchema), platform::internetDateTime(createdAt),
                                    request.bundleId, request.appName, response.moved, response.failed};
  if (auto error = QuarantineStore::writeNewManifest(directory, manifest)) {
    response.error = "manifest 写入失败：" + *error;
  }
  return response;
}

}  // namespace

std::string run(const std::string& payload) {
  try {
    auto request = decodeQuarantineRequest(payload);
    if (!request) return encode(QuarantineResponse::failure("invalid payload"));
    return encode(quarantine(*request));
  } catch (...) {
    // Only running out of memory gets here; the reply cannot be built either.
    return std::string(kEncodeFailed);
  }
}

}  // namespace vorn::SystemQuarantine
