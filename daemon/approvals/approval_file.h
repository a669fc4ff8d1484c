#pragma once

// The approval files on disk: who may replace whose, and the removal of expired ones.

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

/// Writes the approval `bytes` to `path` in the approvals directory, creating the directory (and
/// its missing parents) 0755 when missing. The file is owned by `approver`, mode 0644, and has
/// `expiresAt` as its modification time, which the sweep goes by; it replaces an earlier file
/// whole. A caller other than root cannot replace a file that another user (root included) owns:
/// `kTakenByOtherUser`, and nothing is written. Answers what kept the file from its place; none
/// once it is there.
std::optional<WriteFailure> write(const std::string& path, std::string_view bytes, uid_t approver,
                                  std::int64_t expiresAt);

/// Removes the files of the approvals directory whose `expiresAt` lies before `now`, whoever owns
/// them. Only regular files named "*.json" count, and a link is never followed. Cheap: a file is
/// read only when its modification time, which `write` sets to its `expiresAt`, has passed too.
/// Failures leave files in place and are not told.
void removeExpired(std::int64_t now);

}  // namespace vorn::approvals::ApprovalFile
