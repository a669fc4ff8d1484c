#pragma once

// The approval files on disk: root's word, who may replace whose, and the removal of expired ones.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace vorn::approvals::ApprovalFile {

/// The refusal of a plan id whose file another user's approval holds.
inline constexpr std::string_view kTakenByOtherUser = "planId 已被其他用户使用";

/// Why an approval file was not written: another user's approval holds the plan id, or a
/// platform call failed.
struct WriteFailure {
  /// The failed call; none when the plan id is another user's.
  std::optional<platform::SystemError> system;

  /// The text the reply carries: the system's description, or `kTakenByOtherUser`.
  std::string text() const;
};

/// Writes the approval `bytes` that user `approver` gave (the bytes name it in `approvedBy`) to
/// `path` in the approvals directory, creating the directory (and its missing parents) 0755 when
/// missing. The file is the daemon's (root's), mode 0644, so that only root can change it, and has
/// `expiresAt` as its modification time, which is what tells when it expires; it replaces an
/// earlier file whole. A caller other than root cannot replace an approval that has not expired by
/// `now` and that another user approved (root included): `kTakenByOtherUser`, and nothing is
/// written. Who approved a file is its `approvedBy`, or for a file that a user owns (as older
/// versions wrote them) that user. Answers what kept the file from its place; none once it is there.
std::optional<WriteFailure> write(const std::string& path, std::string_view bytes, uid_t approver,
                                  std::int64_t expiresAt, std::int64_t now);

/// Removes the files of the approvals directory that expired before `now`, whoever wrote them,
/// judged by their modification times alone: no file is read. A pass over the directory starts at
/// most once a minute in the whole daemon and looks at a bounded number of entries per call, the
/// rest on the calls after it, so that no registration waits long for it; a call that finds
/// another sweeping goes on at once. Only regular files named "*.json" count, and a link is never
/// followed. Failures leave files in place and are not told.
void sweep(std::int64_t now);

}  // namespace vorn::approvals::ApprovalFile
