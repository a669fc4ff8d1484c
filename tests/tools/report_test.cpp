/*
 * Checks the wording of the reset summary line and of each skipped-entry line.
 */
#include "diskutil/report.h"

#include <gtest/gtest.h>

namespace vorn::tools {
namespace {

// The mode is printed as four octal digits, and the counts are printed in the order checked,
// changed, skipped.
TEST(ResetReport, TheSummaryNamesHomeUserAndCounts) {
  const Account alice{"alice", 1001, 100, "/home/alice"};
  EXPECT_EQ(summaryLine(alice, {1001, 100, 0700}, {12, 5, 2}),
            "reset /home/alice for user alice (uid 1001, gid 100, mode 0700): 12 checked, 5 changed, 2 skipped");
  EXPECT_EQ(summaryLine({"root", 0, 0, "/root"}, {0, 0, 0750}, {1, 0, 0}),
            "reset /root for user root (uid 0, gid 0, mode 0750): 1 checked, 0 changed, 0 skipped");
}

// The path goes through the same escaping as printable, so an embedded line feed cannot start a
// forged line. The reason is appended as given.
TEST(ResetReport, ASkippedEntryIsOneLineWhateverItsName) {
  EXPECT_EQ(skippedLine("/home/alice/passwd", kHardLinked),
            "skipped: /home/alice/passwd: more than one hard link, not owned by the user");
  EXPECT_EQ(skippedLine("/home/alice/a\nreset /", kOtherFileSystem),
            "skipped: /home/alice/a\\012reset /: on another file system");
  EXPECT_EQ(skippedLine("/home/alice/\xff", "Permission denied"), "skipped: /home/alice/\\377: Permission denied");
}

}  // namespace
}  // namespace vorn::tools
