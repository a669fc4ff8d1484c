#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "diskutil/account.h"
#include "diskutil/reset_policy.h"

namespace vorn::tools {

/// What one reset did.
struct ResetCounts {
  std::size_t checked = 0;
  std::size_t changed = 0;
  std::size_t skipped = 0;
};

/// The line for an entry left alone: "skipped: PATH: REASON" (the path `printable`).
std::string skippedLine(std::string_view path, std::string_view reason);

/// At most this many entries left alone are named, each on its own line: a home may hold any
/// number of them (thousands of hard links, say), and the summary counts them all.
inline constexpr std::size_t kMaxSkippedLines = 100;

/// The line after the named ones for the `more` entries left alone and not named:
/// "skipped: N more, not listed".
std::string moreSkippedLine(std::size_t more);

/// The closing line: "reset HOME for user NAME (uid UID, gid GID, mode MODE): N checked,
/// N changed, N skipped", the mode in four octal digits.
std::string summaryLine(const Account& account, const ResetTarget& target, const ResetCounts& counts);

}  // namespace vorn::tools
