#pragma once

// The records of execution approvals and their JSON form: the request a client sends, the
// approval file the daemon writes, and the reply it answers with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "approvals/approval_paths.h"

namespace vorn::approvals {

/// The tag and the home of approval files.
namespace ExecutionApprovalSchema {
/// The `schema` member of every approval file.
inline constexpr std::string_view v1 = "vorn.execution_approval.v1";
/// The directory holding one file per plan id, named plan id + ".json".
inline constexpr std::string_view directory = "/Library/Application Support/Vorn/Approvals";
}  // namespace ExecutionApprovalSchema

/// The payload of "registerApproval".
struct ApprovalRequest {
  std::string planId;
  std::string planKind;
  std::string appPath;
  std::string executor;
  std::int64_t ttlSeconds = 0;
  ApprovalPaths paths;

  bool operator==(const ApprovalRequest&) const = default;
};

/// The content of an approval file.
struct ExecutionApproval {
  std::string schema;
  std::string planId;
  std::string planKind;
  std::string appPath;
  std::string executor;
  /// The user who approved it; 0 for root.
  std::uint32_t approvedBy = 0;
  std::int64_t approvedAt = 0;
  std::int64_t expiresAt = 0;
  ApprovalPaths paths;
};

/// The reply of "registerApproval": `path` only when `ok`, `error` only when not.
struct ApprovalResponse {
  bool ok = false;
  std::optional<std::string> path;
  std::optional<std::string> error;
};

/// `text` read as an `ApprovalRequest`: one JSON object with every member present and of its type
/// (`dev` and `ino` may be missing or null; integers must be whole and in range); members it does
/// not name are ignored at every level. None when anything does not fit, and when `text` is longer
/// than the payload limit (then it is not parsed at all).
std::optional<ApprovalRequest> readApprovalRequest(std::string_view text);

/// Compact JSON text of `approval`, members in declaration order and absent ones left out; none
/// when it cannot be encoded (text that is not UTF-8).
std::optional<std::string> writeExecutionApproval(const ExecutionApproval& approval);

/// The `approvedBy` of the approval file text `text`; none when `text` is no JSON object or holds
/// no such whole number below 2^32 - 1 (files of older versions have none).
std::optional<std::uint32_t> readApprovedBy(std::string_view text);

/// Compact JSON text of `response`: `ok`, then `path` or `error` where present; none when it
/// cannot be encoded.
std::optional<std::string> writeApprovalResponse(const ApprovalResponse& response);

}  // namespace vorn::approvals
