#include "approvals/approval_rules.h"

#include "platform/guarded_reply.h"
#include "platform/unicode.h"
#include "platform/paths.h"

namespace vorn::approvals::ApprovalRunner {
namespace {

constexpr std::size_t kMaxPlanIdCharacters = 128;

bool isPlanIdCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ' ' ||
         c == '_' || c == '-';
}

}  // namespace

bool isValidPlanId(std::string_view planId) {
  if (planId.empty()) return false;
  if (!platform::atMostCharacters(planId, kMaxPlanIdCharacters)) return false;
  // A byte outside ASCII belongs to a character that is not a single ASCII character.
  for (char c : planId) {
    if (!isPlanIdCharacter(c)) return false;
  }
  return true;
}

bool isSafeAbsolute(std::string_view path) {
  if (!path.starts_with('/')) return false;
  if (path.find('\n') != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  // A path in standard form has no ".." segment, so no "/../" either.
  return platform::isStandardForm(path) && path != "/";
}

std::string encode(const ApprovalResponse& response) {
  return platform::encodedOr(writeApprovalResponse(response), kEncodeFailed);
}

}  // namespace vorn::approvals::ApprovalRunner
