// Each maintenance action through the daemon, answering what the tool itself prints.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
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

// A tool that writes more than the daemon keeps: the reply holds its first 1 MiB and says it was
// cut, and the tool runs to its end.
TEST(ThroughTheDaemon, AToolsOutputIsKeptUpTo1MiB) {
  installStandIn("/usr/libexec/vorn-helper/purge",
                 "head -c 67108864 /dev/zero | tr '\\0' a; echo finished > /run/purge-finished");
  const auto outcome = vornctl("purge");
  EXPECT_EQ(outcome.status, 1);  // vornctl: purge printing anything is a failure told in the reply
  EXPECT_EQ(outcome.out, std::string(1024 * 1024, 'a') + "\n[output cut at 1 MiB]\n" + "\n");
  EXPECT_EQ(readFile("/run/purge-finished"), "finished\n");
}

// A home of 2,000 hard links to another account's file, 1,000 folders deep: diskutil names the
// first hundred and counts the rest, so the reply stays small.
TEST(ThroughTheDaemon, AHomeOfThousandsOfHardLinksGivesAShortReply) {
  mountTmpfs("/home");
  addUser("tester", 2001, "/home/tester");
  writeFile("/home/rootfile", "another account's file\n", 0644);
  makeDirectories("/home/tester", 0700);
  int level = ::open("/home/tester", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(level, 0);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(::mkdirat(level, "d", 0755), 0);
    const int next = ::openat(level, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(level);
    ASSERT_GE(next, 0);
    level = next;
  }
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(::linkat(AT_FDCWD, "/home/rootfile", level, ("l" + std::to_string(i)).c_str(), 0), 0);
  }
  ::close(level);

  const auto outcome = vornctl("resetUserPermissions", "2001");
  EXPECT_EQ(outcome.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(outcome.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The reply's lines, then the line feed vornctl ends it with.
  ASSERT_EQ(lines.size(), 103u) << outcome.out.substr(0, 1000);
  EXPECT_EQ(lines[102], "");
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_TRUE(lines[i].starts_with("skipped: /home/tester/d/d/"));
    EXPECT_TRUE(lines[i].ends_with(": more than one hard link, not owned by the user"));
  }
  EXPECT_EQ(lines[100], "skipped: 1900 more, not listed");
  EXPECT_EQ(lines[101],
            "reset /home/tester for user tester (uid 2001, gid 2001, mode 0700): 3001 checked, 1001 changed, "
            "2000 skipped");
  EXPECT_EQ(ownershipOf("/home/rootfile"), (Ownership{0, 0, 0644}));
}

}  // namespace
}  // namespace vorn::test
