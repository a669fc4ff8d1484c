#pragma once

#include <string>

namespace vorn::ApprovalRunner {

/// "registerApproval": validates a plan and records it as a short-lived approval file.
std::string registerApproval(const std::string& payload);

}  // namespace vorn::ApprovalRunner
