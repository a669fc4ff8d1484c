#include <fcntl.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/audit_facts.h"
#include "platform/directories.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/guarded_reply.h"
#include "platform/paths.h"
#include "platform/refusal.h"
#include "platform/unicode.h"
#include "quarantine/identity.h"
#include "quarantine/leftovers_reply.h"
#include "quarantine/placement.h"
#include "quarantine/policy.h"
#include "quarantine/request.h"
#include "quarantine/store.h"
#include "quarantine/system_quarantine.h"
#include "quarantine/tool_run.h"

namespace vorn::quarantine::SystemQuarantine {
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
  AppMatcher app;
  std::unordered_set<std::string> verifySet;
  std::optional<std::string> appTeam;

  // Why `path` may not be touched, judged by its text alone (place and name); none when it may.
  // The answer never changes, so each entry's is worked out once for both passes.
  std::optional<std::string_view> textRefusal(const std::string& path) const {
    if (!SystemQuarantinePolicy::isAllowed(path)) return kNotAllowed;
    if (!app.matches(path)) return kNoMatch;
    return std::nullopt;
  }

  // Why the job file at `path` may not be touched, judged by its program's team when the request
  // lists it; none when it may. This reads the disk, so each pass asks again.
  std::optional<platform::Refusal> teamRefusal(const std::string& path) const {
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

// Why the item at `path` is not moved, judged by what stands there; none when it is moved.
std::optional<platform::Refusal> itemRefusal(const std::string& path) {
  switch (platform::itemKind(path)) {
    case platform::ItemKind::Missing:
      return std::string(kGone);
    case platform::ItemKind::SymbolicLink:
      return std::string(kSymbolicLink);
    default:
      return std::nullopt;
  }
}

// One distinct path of the request in processing order: why it stays, or none when it is to move
// (where to is its planned move's `to`).
struct Step {
  const std::string* path;
  std::optional<std::string> reason;
};

QuarantineManifest manifestOf(const QuarantineRequest& request, std::vector<QuarantineMoved> moved,
                              std::vector<QuarantineFailed> failed) {
  // Read from the clock when the manifest is built: the final one's time follows the last move.
  const auto createdAt = static_cast<std::int64_t>(std::trunc(platform::secondsSinceEpoch()));
  return QuarantineManifest{std::string(kQuarantineManifestSchema), platform::internetDateTime(createdAt),
                            request.bundleId, request.appName, std::move(moved), std::move(failed)};
}

// Moves the item of `step` into the quarantine open at `directory`, as `moved` names it, and keeps
// in `moved` the identity of the folder it was taken from; or answers why it stays: a refusal, or
// the text of the call that failed. What stands at the path is judged right before the move,
// through the same parent directory.
std::optional<std::string> moveStep(const Step& step, platform::ParentDirectories& parents, int directory,
                                     const char* name, QuarantineMoved& moved) {
  // The parent is reached without following links, so a link above the item, even one swapped in
  // after the checks, makes the move fail instead of reaching outside the allowed subtrees.
  auto item = parents.itemAt(*step.path);
  if (!item) {
    if (auto reason = itemRefusal(*step.path)) return reason;
    return item.error().text();
  }
  switch (platform::kindOf(*item)) {
    case platform::ItemKind::Missing:
      return std::string(kGone);
    case platform::ItemKind::SymbolicLink:
      return std::string(kSymbolicLink);
    default:
      if (auto error = platform::moveInto(*item, directory, name)) return error->text();
      // So that a restore knows this folder again, whatever is made or moved to its path later.
      // Without it a restore goes by who owns the folder, so a failure here stops nothing.
      if (auto folder = platform::identityOf(item->parent)) recordFolder(moved, *folder);
      return std::nullopt;
  }
}

QuarantineResponse quarantine(const QuarantineRequest& request) {
  if (request.paths.empty()) return QuarantineResponse::failure("paths is empty");

  Judge judge{request,
              AppMatcher(request.bundleId, request.appName),
              {request.verifyTeamPaths.begin(), request.verifyTeamPaths.end()},
              std::nullopt};
  if (!judge.verifySet.empty()) judge.appTeam = teamId(request.appPath);

  // Jobs are stopped before anything moves; a path listed twice is stopped twice.
  QuarantineResponse response;
  std::vector<std::optional<std::string_view>> textRefusals(request.paths.size());
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    const std::string& path = request.paths[i];
    textRefusals[i] = judge.textRefusal(path);
    if (textRefusals[i] || judge.teamRefusal(path)) continue;
    if (auto entry = bootOut(path, request.uid)) response.bootout.push_back(std::move(*entry));
  }

  const std::string directory = store::newDirectoryPath(platform::secondsSinceEpoch());
  if (auto error = store::createDirectory(directory)) {
    return QuarantineResponse::failure("无法创建隔离目录：" + error->text());
  }
  response.quarantine = directory;
  response.manifest = store::manifestPath(directory);

  // Every path is judged before the first move, so that the manifest can name every move the run
  // may make beforehand: a run cut short leaves each item at its place or listed where it went.
  std::vector<Step> steps;
  steps.reserve(request.paths.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(request.paths.size());
  std::vector<QuarantineMoved> planned;
  std::vector<QuarantineFailed> refused;
  planned.reserve(request.paths.size());
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    const std::string& path = request.paths[i];
    if (!seen.insert(path).second) continue;
    auto reason = textRefusals[i] ? std::optional<std::string>(*textRefusals[i]) : judge.teamRefusal(path);
    if (reason) {
      refused.push_back({path, *reason});
      steps.push_back({&path, std::move(reason)});
    } else {
      planned.push_back({path, store::itemDestination(directory, path)});
      steps.push_back({&path, std::nullopt});
    }
  }

  // Nothing moves unless the plan is on disk first.
  auto quarantineDir = platform::openDirectoryNoFollow(directory, O_PATH);
  if (!quarantineDir) {
    response.failed = std::move(refused);
    response.error = "manifest 写入失败：" + quarantineDir.error().text();
    return response;
  }
  // The lists are lent to the manifest while it is written and taken back, not copied: at 4,096
  // paths a copy costs thousands of allocations.
  auto plan = manifestOf(request, std::move(planned), std::move(refused));
  if (auto error = store::writeManifest(directory, plan)) {
    response.failed = std::move(plan.failed);
    response.error = "manifest 写入失败：" + error->text();
    return response;
  }
  planned = std::move(plan.moved);

  platform::ParentDirectories parents;
  response.failed.reserve(steps.size() - planned.size());
  std::size_t next = 0;  // the planned move of the next step that moves
  std::size_t made = 0;  // the moves made so far, gathered in order at the front of `planned`
  for (auto& step : steps) {
    if (!step.reason) {
      // The item's name in the quarantine is what follows the directory and "/" in its `to`.
      const char* name = planned[next].to.c_str() + directory.size() + 1;
      step.reason = moveStep(step, parents, quarantineDir->get(), name, planned[next]);
      if (!step.reason) {
        if (made != next) planned[made] = std::move(planned[next]);
        ++made;
      }
      ++next;
    }
    if (step.reason) response.failed.push_back({*step.path, std::move(*step.reason)});
  }
  planned.resize(made);
  response.moved = std::move(planned);

  auto outcome = manifestOf(request, std::move(response.moved), std::move(response.failed));
  auto error = store::writeManifest(directory, outcome);
  response.moved = std::move(outcome.moved);
  response.failed = std::move(outcome.failed);
  if (error) response.error = "manifest 写入失败：" + error->text();
  return response;
}

}  // namespace

platform::AuditedReply run(std::string_view payload) {
  platform::AuditedReply made = platform::auditedReply(kEncodeFailed, [&](platform::AuditFacts& facts) {
    // The request is let go before the reply is written, which then reuses its memory.
    const QuarantineResponse response = [&] {
      auto request = decodeQuarantineRequest(payload);
      if (!request) {
        facts.bundleId = platform::textMemberNamed(payload, "bundleId");
        return QuarantineResponse::failure("invalid payload");
      }
      facts.bundleId = request->bundleId;
      return quarantine(*request);
    }();
    facts.moved = response.moved.size();
    facts.failed = response.failed.size();
    facts.error = response.error.value_or("");
    facts.quarantine = response.quarantine.value_or("");
    return encode(response);
  });
  // The quarantine is the run's own work, not the request's, so it goes with the reply.
  if (made.reply == kEncodeFailed) made.facts.quarantine.clear();
  return made;
}

}  // namespace vorn::quarantine::SystemQuarantine
