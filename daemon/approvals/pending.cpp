#include "approvals/approval_runner.h"

// Placeholder until approval registration lands.
namespace vorn::ApprovalRunner {
std::string registerApproval(const std::string&) { return "{\"ok\":false,\"error\":\"encode failed\"}"; }
}  // namespace vorn::ApprovalRunner
