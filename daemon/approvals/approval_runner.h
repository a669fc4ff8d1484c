#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/audit_facts.h"

namespace vorn::approvals::ApprovalRunner {

/// "registerApproval": reads `payload` as an `ApprovalRequest`, tests it against the fixed rules
/// and limits, and when it passes records it as an approval file in the approvals directory:
/// root's, mode 0644, naming `approver`, the calling user, in `approvedBy`. A user other than root
/// cannot replace another user's approval until it has expired. Expired approval files are swept
/// before a new one is written (a pass at most once a minute).
/// Answers the JSON `ApprovalResponse` (`ok` with the file's path, or a refusal or the failing
/// platform call's error text), with its facts (`done` for ok, the file's path, the error); never
/// throws.
platform::AuditedReply registerApproval(std::string_view payload, uid_t approver);

}  // namespace vorn::approvals::ApprovalRunner
