// Each maintenance action through the daemon, answering what the tool itself prints.

#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"
#include "sandbox.h"
#include "tool_fixtures.h"

namespace vorn::test {
namespace {

TEST(ThroughTheDaemon, PurgeAnswersThePurgesOutput) {
  // Not the file of the purge test, which may run at the same time.
  const std::string file = "/usr/share/common-licenses/GPL-2";
  ASSERT_FALSE(readFile(file).empty());
  const auto outcome = vornctl("purge");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");  // purge prints nothing, and vornctl prints an empty result as nothing
  EXPECT_EQ(runCommand({"/usr/bin/fincore", "--raw", "--noheadings", "--output", "PAGES", file}).out, "0\n");
}

TEST(ThroughTheDaemon, PeriodicAnswersTheScriptsOutput) {
  for (const std::string period : {"daily", "weekly", "monthly"}) {
    removeAll("/etc/cron." + period);
    installStandIn("/etc/cron." + period + "/job", "echo " + period + " ran");
  }
  const auto direct = runCommand({"/usr/libexec/vorn-helper/periodic", "daily", "weekly", "monthly"});
  ASSERT_EQ(direct.status, 0);
  const auto outcome = vornctl("periodic");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, direct.out + "\n");
  EXPECT_EQ(outcome.out,
            "/etc/cron.daily/job:\ndaily ran\n/etc/cron.weekly/job:\nweekly ran\n"
            "/etc/cron.monthly/job:\nmonthly ran\n\n");
}

TEST(ThroughTheDaemon, ResetUserPermissionsAnswersDiskutilsOutput) {
  mountTmpfs("/home");
  addUser("tester", 2001, "/home/tester");
  makeDirectories("/home/tester/docs", 0755);
  writeFile("/home/tester/docs/note", "n", 0600);
  const std::string reset =
      "reset /home/tester for user tester (uid 2001, gid 2001, mode 0700): 3 checked, ";

  EXPECT_EQ(vornctl("resetUserPermissions", "2001").out, reset + "3 changed, 0 skipped\n\n");
  EXPECT_EQ(ownershipOf("/home/tester/docs/note"), (Ownership{2001, 2001, 0600}));
  EXPECT_EQ(ownershipOf("/home/tester"), (Ownership{2001, 2001, 0700}));
  const auto direct = runCommand({"/usr/libexec/vorn-helper/diskutil", "resetUserPermissions", "/", "2001"});
  EXPECT_EQ(direct.out, reset + "0 changed, 0 skipped\n");
  EXPECT_EQ(vornctl("resetUserPermissions", "2001").out, direct.out + "\n");

  // A refusal reaches the caller as the tool's own line.
  const auto refused = runCommand({"/usr/libexec/vorn-helper/diskutil", "resetUserPermissions", "/", "abc"});
  EXPECT_EQ(refused.err, "diskutil: invalid user id: \"abc\"\n");
  EXPECT_EQ(vornctl("resetUserPermissions", "abc").out, refused.err + "\n");
}

}  // namespace
}  // namespace vorn::test
