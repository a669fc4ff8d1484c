/*
 * Handles "registerApproval" requests. `registerApproval` runs `respond` inside an audited reply
 * and copies its outcome into the audit facts. `respond` parses the payload and checks it with
 * `refusal`, stopping at the first failure. It then takes one whole-second time, builds the
 * approval with `approvalFor`, and passes it to `record`. `record` encodes the approval, sweeps
 * expired files, and then writes the new file, so a step that fails leaves the later steps undone.
 */
#include "approvals/approval_runner.h"

#include <cerrno>
#include <cmath>
#include <optional>

#include "approvals/approval_file.h"
#include "approvals/approval_rules.h"
#include "approvals/records.h"
#include "platform/audit_facts.h"
#include "platform/guarded_reply.h"
#include "platform/unicode.h"
#include "platform/clock.h"
#include "platform/refusal.h"

namespace vorn::approvals::ApprovalRunner {
namespace {

constexpr std::size_t kMaxExecutorCharacters = 64;
constexpr std::size_t kMaxPaths = 500;
constexpr std::int64_t kMinTtlSeconds = 60;
// The TTL bounds are inclusive, so 60 and 600 both pass, while 59 and 601 are refused.
constexpr std::int64_t kMaxTtlSeconds = 600;

bool isPlanKind(const std::string& kind) { return kind == "uninstall" || kind == "clean"; }

bool isPathAction(std::string_view action) {
  return action == "trash" || action == "remove" || action == "quarantine";
}

// The refusal for the first rule `request` breaks, tested in a fixed order; none when it passes.
std::optional<platform::Refusal> refusal(const ApprovalRequest& request) {
  // Only the first broken rule is reported; a request with both a bad plan id and a bad TTL gets
  // the plan id refusal.
  if (!isValidPlanId(request.planId)) return "planId 非法";
  if (!isPlanKind(request.planKind)) return "planKind 非法";
  if (request.executor.empty() || !platform::atMostCharacters(request.executor, kMaxExecutorCharacters) ||
      request.paths.empty() || request.paths.size() > kMaxPaths) {
    return "executor/paths 数量非法";
  }
  if (request.ttlSeconds < kMinTtlSeconds || request.ttlSeconds > kMaxTtlSeconds) return "ttl 必须在 60...600 秒";
  // An empty `appPath` skips this check, so the app path is optional.
  if (!request.appPath.empty() && !isSafeAbsolute(request.appPath)) return "appPath 非法";
  for (const ApprovalPath& entry : request.paths) {
    // The refusal names the first entry that fails, either by its path or by its action.
    if (!isSafeAbsolute(entry.path) || !isPathAction(entry.action)) return "路径或 action 非法：" + entry.path;
  }
  return std::nullopt;
}

// Consumes `request` by moving its strings and paths. For example, approvedAt 1000 with ttlSeconds
// 600 gives expiresAt 1600.
ExecutionApproval approvalFor(ApprovalRequest&& request, uid_t approver, std::int64_t approvedAt) {
  return ExecutionApproval{
      .schema = std::string(ExecutionApprovalSchema::v1),
      .planId = std::move(request.planId),
      .planKind = std::move(request.planKind),
      .appPath = std::move(request.appPath),
      .executor = std::move(request.executor),
      .approvedBy = approver,
      .approvedAt = approvedAt,
      .expiresAt = approvedAt + request.ttlSeconds,
      .paths = std::move(request.paths),
  };
}

ApprovalResponse failure(std::string error) { return ApprovalResponse{.ok = false, .path = {}, .error = std::move(error)}; }

// Records `approval` in its file for user `approver` and answers the file's path, or why not.
ApprovalResponse record(const ExecutionApproval& approval, uid_t approver, std::int64_t now) {
  // `isValidPlanId` admits no "/", so the file name stays inside the approvals directory.
  std::string path = std::string(ExecutionApprovalSchema::directory) + "/" + approval.planId + ".json";
  auto bytes = writeExecutionApproval(approval);
  // An encoding failure returns before the sweep or the write, so nothing on disk is touched.
  if (!bytes) return failure("encode failed");
  // Expired approvals go first, so that they never stand in the way of a new one.
  ApprovalFile::sweep(now);
  if (auto failed = ApprovalFile::write(path, *bytes, approver, approval.expiresAt, now)) {
    return failure(failed->text());
  }
  return ApprovalResponse{.ok = true, .path = std::move(path), .error = {}};
}

ApprovalResponse respond(std::string_view payload, uid_t approver) {
  auto request = readApprovalRequest(payload);
  if (!request) return failure("invalid payload");
  if (auto reason = refusal(*request)) return failure(std::move(*reason));
  // Truncation gives whole seconds, so 1700.9 becomes 1700. This one value serves as approvedAt
  // and as the `now` against which existing files count as expired.
  const auto now = static_cast<std::int64_t>(std::trunc(platform::secondsSinceEpoch()));
  return record(approvalFor(std::move(*request), approver, now), approver, now);
}

}  // namespace

platform::AuditedReply registerApproval(std::string_view payload, uid_t approver) {
  // If the lambda cannot produce its text, `kEncodeFailed` is the text the audited reply falls
  // back on.
  return platform::auditedReply(kEncodeFailed, [&](platform::AuditFacts& facts) {
    const ApprovalResponse response = respond(payload, approver);
    facts.done = response.ok;
    // Both path and error become empty text when they are absent.
    facts.approvalPath = response.path.value_or("");
    facts.error = response.error.value_or("");
    return encode(response);
  });
}

}  // namespace vorn::approvals::ApprovalRunner
