#pragma once

// The parts of approval registration that only the runner and its tests use.

#include <string>
#include <string_view>

#include "approvals/records.h"

namespace vorn::approvals::ApprovalRunner {

/// A plan id is 1 to 128 characters, each an ASCII letter, digit, ".", " ", "_" or "-".
bool isValidPlanId(std::string_view planId);

/// Whether `path` is absolute, holds neither a line feed nor a NUL, is already in standard form
/// (no "." or ".." component, no empty component, no trailing "/") and is not the root.
bool isSafeAbsolute(std::string_view path);

/// The reply text when a reply cannot be written at all.
inline constexpr std::string_view kEncodeFailed = "{\"ok\":false,\"error\":\"encode failed\"}";

/// The reply text of `response`, or the fixed `{"ok":false,"error":"encode failed"}` when it cannot
/// be written as UTF-8 JSON.
std::string encode(const ApprovalResponse& response);

}  // namespace vorn::approvals::ApprovalRunner
