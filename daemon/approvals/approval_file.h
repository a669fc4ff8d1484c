#pragma once

// The approval files on disk: who may replace whose, and the removal of expired ones.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/refusal.h"

namespace vorn::approvals::ApprovalFile {

/// The refusal of a plan id whose file another user's approval holds.
inline constexpr std::string_view kTakenByOtherUser = "planId 已被其他用户使用";

/// Writes the approval `bytes` to `path` in the approvals directory, creating the directory (and
/// its missing parents) 0755 when missing. The file is owned by `approver`, mode 0644, and has
/// `expiresAt` as its modification time, which the sweep goes by; it replaces an earlier file
/// whole. A caller other than root cannot replace a file that another user (root included) owns:
/// `kTakenByOtherUser`, and nothing is written. Answers that refusal or the failing call's error
/// text; none once the file is in place.
std::optional<platform::Refusal> write(const std::string& path, std::string_view bytes, uid_t approver,
                                       std::int64_t expiresAt);

/// Removes the files of the approvals directory whose `expiresAt` lies before `now`, whoever owns
/// them. Only regular files named "*.json" count, and a link is never followed. Cheap: a file is
/// read only when its modification time, which `write` sets to its `expiresAt`, has passed too.
/// Failures leave files in place and are not told.
void removeExpired(std::int64_t now);

}  // namespace vorn::approvals::ApprovalFile
