#pragma once

#include <string>
#include <string_view>

namespace vorn::approvals::ApprovalRunner {

/// "registerApproval": reads `payload` as an `ApprovalRequest`, tests it against the fixed rules
/// and limits, and when it passes records it as an approval file in the approvals directory.
/// Answers the JSON `ApprovalResponse` (`ok` with the file's path, or a refusal or the failing
/// platform call's error text); never throws.
std::string registerApproval(std::string_view payload);

}  // namespace vorn::approvals::ApprovalRunner
