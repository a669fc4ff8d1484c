#include <string>

#include "platform/audit_facts.h"
#include "platform/directories.h"
#include "platform/file_io.h"
#include "platform/guarded_reply.h"
#include "quarantine/directory_request.h"
#include "quarantine/encode_failed.h"
#include "quarantine/list_restore_delete_replies.h"
#include "quarantine/policy.h"
#include "quarantine/system_quarantine.h"

namespace vorn::quarantine::SystemQuarantine {
namespace {

constexpr std::string_view kInvalidDirectory = "无效的隔离目录";
constexpr std::string_view kNoDirectory = "隔离目录不存在";

QuarantineDeleteResponse failure(std::string error) { return {false, std::move(error)}; }

QuarantineDeleteResponse deletion(std::string_view payload, platform::AuditFacts& facts) {
  auto directory = decodeDirectoryRequest(payload);
  facts.quarantine = directory ? *directory : platform::textMemberNamed(payload, "directory");
  if (!directory || !SystemQuarantinePolicy::isQuarantineDirectory(*directory)) {
    return failure(std::string(kInvalidDirectory));
  }
  // A link under the root is refused here; neither it nor its target is touched.
  if (platform::itemKind(*directory) != platform::ItemKind::Directory) return failure(std::string(kNoDirectory));
  // The removal never follows a link, not even one swapped in below the directory meanwhile.
  if (auto error = platform::removeTree(*directory)) return failure(error->text());
  return {true, std::nullopt};
}

}  // namespace

platform::AuditedReply deleteQuarantine(std::string_view payload) {
  return platform::auditedReply(kEncodeFailed, [&](platform::AuditFacts& facts) {
    const QuarantineDeleteResponse response = deletion(payload, facts);
    facts.done = response.deleted;
    facts.error = response.error.value_or("");
    return encode(response);
  });
}

}  // namespace vorn::quarantine::SystemQuarantine
