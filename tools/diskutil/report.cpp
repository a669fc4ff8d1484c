/*
 * Builds the text lines a home reset reports: one per entry left alone, one counting the skipped
 * entries not named, and a closing summary. Paths and names go through `printable` before they are
 * joined into a line.
 */
#include "diskutil/report.h"

#include <cstdio>

#include "common/printable.h"

namespace vorn::tools {

std::string skippedLine(std::string_view path, std::string_view reason) {
  return "skipped: " + printable(path) + ": " + std::string(reason);
}

std::string moreSkippedLine(std::size_t more) { return "skipped: " + std::to_string(more) + " more, not listed"; }

std::string summaryLine(const Account& account, const ResetTarget& target, const ResetCounts& counts) {
  char mode[8];
  // The mode is printed zero-padded in octal, so 0700 becomes "0700"; eight bytes hold four digits
  // and the terminator.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(target.homeMode));
  return "reset " + printable(account.home) + " for user " + printable(account.name) + " (uid " +
         std::to_string(target.uid) + ", gid " + std::to_string(target.gid) + ", mode " + mode +
         "): " + std::to_string(counts.checked) + " checked, " + std::to_string(counts.changed) +
         " changed, " + std::to_string(counts.skipped) + " skipped";
}

}  // namespace vorn::tools
