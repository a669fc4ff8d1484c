#include "approvals/approval_runner.h"

#include <cerrno>
#include <cmath>
#include <optional>

#include "approvals/approval_rules.h"
#include "approvals/records.h"
#include "platform/guarded_reply.h"
#include "platform/unicode.h"
#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/file_io.h"
#include "platform/refusal.h"

namespace vorn::approvals::ApprovalRunner {
namespace {

constexpr std::size_t kMaxExecutorCharacters = 64;
constexpr std::size_t kMaxPaths = 500;
constexpr std::int64_t kMinTtlSeconds = 60;
constexpr std::int64_t kMaxTtlSeconds = 600;
constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kFileMode = 0644;

bool isPlanKind(const std::string& kind) { return kind == "uninstall" || kind == "clean"; }

bool isPathAction(std::string_view action) {
  return action == "trash" || action == "remove" || action == "quarantine";
}

// The refusal for the first rule `request` breaks, tested in a fixed order; none when it passes.
std::optional<platform::Refusal> refusal(const ApprovalRequest& request) {
  if (!isValidPlanId(request.planId)) return "planId 非法";
  if (!isPlanKind(request.planKind)) return "planKind 非法";
  if (request.executor.empty() || !platform::atMostCharacters(request.executor, kMaxExecutorCharacters) ||
      request.paths.empty() || request.paths.size() > kMaxPaths) {
    return "executor/paths 数量非法";
  }
  if (request.ttlSeconds < kMinTtlSeconds || request.ttlSeconds > kMaxTtlSeconds) return "ttl 必须在 60...600 秒";
  if (!request.appPath.empty() && !isSafeAbsolute(request.appPath)) return "appPath 非法";
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    const ApprovalPath entry = request.paths[i];
    if (!isSafeAbsolute(entry.path) || !isPathAction(entry.action)) {
      return "路径或 action 非法：" + std::string(entry.path);
    }
  }
  return std::nullopt;
}

ExecutionApproval approvalFor(ApprovalRequest&& request) {
  const auto approvedAt = static_cast<std::int64_t>(std::trunc(platform::secondsSinceEpoch()));
  return ExecutionApproval{
      .schema = std::string(ExecutionApprovalSchema::v1),
      .planId = std::move(request.planId),
      .planKind = std::move(request.planKind),
      .appPath = std::move(request.appPath),
      .executor = std::move(request.executor),
      .approvedAt = approvedAt,
      .expiresAt = approvedAt + request.ttlSeconds,
      .paths = std::move(request.paths),
  };
}

ApprovalResponse failure(std::string error) { return ApprovalResponse{.ok = false, .path = {}, .error = std::move(error)}; }

// Records `approval` in its file and answers the file's path, or the failing call's error text.
ApprovalResponse record(const ExecutionApproval& approval) {
  const std::string directory(ExecutionApprovalSchema::directory);
  std::string path = directory + "/" + approval.planId + ".json";
  auto bytes = writeExecutionApproval(approval);
  if (!bytes) return failure("encode failed");
  // Approvals are for everyone to read; the file has that mode before it appears.
  auto error = platform::writeFileAtomically(path, *bytes, kFileMode);
  // The directory is there on every call but the first, so it is looked for only when missing.
  if (error && error->code == ENOENT) {
    if (auto made = platform::makeDirectories(directory, [](std::string_view) { return kDirectoryMode; })) {
      return failure(made->text());
    }
    error = platform::writeFileAtomically(path, *bytes, kFileMode);
  }
  if (error) return failure(error->text());
  return ApprovalResponse{.ok = true, .path = std::move(path), .error = {}};
}

ApprovalResponse respond(std::string_view payload) {
  auto request = readApprovalRequest(payload);
  if (!request) return failure("invalid payload");
  if (auto reason = refusal(*request)) return failure(std::move(*reason));
  return record(approvalFor(std::move(*request)));
}

}  // namespace

std::string registerApproval(std::string_view payload) {
  return platform::guardedReply(kEncodeFailed, [&] { return encode(respond(payload)); });
}

}  // namespace vorn::approvals::ApprovalRunner
