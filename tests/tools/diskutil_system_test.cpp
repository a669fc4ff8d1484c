// diskutil resetUserPermissions on a test user's home, run as root in the sandbox.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "fs.h"
#include "tool_fixtures.h"

namespace vorn::test {
namespace {

// The test user's id, which the runs pass as the text "2001".
constexpr uid_t kUser = 2001;
const std::string kHome = "/home/tester";

// Runs the installed tool with the given arguments and empty standard input, answering its status
// and both outputs.
CommandOutcome diskutil(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/libexec/vorn-helper/diskutil"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv);
}

// Splits on line feeds; a final line feed adds no empty last line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// /home is a tmpfs of the test's own, holding beside the home a root-owned file that is hard
// linked into the home and a root-owned directory that a swapped link points to. Everything in
// the home starts with the wrong owner, group or mode.
class ResetHome : public ::testing::Test {
 protected:
  void SetUp() override {
    mountTmpfs("/home");
    addUser("tester", kUser, kHome);
    writeFile("/home/rootfile", "system file\n", 0644);
    makeDirectories("/home/outside", 0755);
    writeFile("/home/outside/secret", "secret\n", 0600);

    makeDirectories(kHome + "/docs", 0755);
    ::chmod(kHome.c_str(), 0755);
    // note starts root-owned with mode 0600, and afterwards only its owner and group are expected
    // to differ.
    writeFile(kHome + "/docs/note", "n", 0600);
    writeFile(kHome + "/docs/own", "o", 0644);
    // own already has the right owner but group root; fine below already has owner, group and mode
    // right, so it is checked but not changed.
    setOwner(kHome + "/docs/own", kUser, 0);
    writeFile(kHome + "/fine", "f", 0640);
    setOwner(kHome + "/fine", kUser, kUser);
    // A link to /etc/passwd: the link itself is expected to become the user's while its target
    // keeps root's ownership and content.
    ASSERT_EQ(::symlink("/etc/passwd", (kHome + "/passwd").c_str()), 0);
    // A second name for the root-owned rootfile: with more than one link and a root owner it is
    // skipped, so the file outside the home stays root's.
    ASSERT_EQ(::link("/home/rootfile", (kHome + "/linked").c_str()), 0);
    // A separate tmpfs inside the home lies on another file system, so the walk skips it and its
    // inner file keeps root's ownership.
    mountTmpfs(kHome + "/mnt");
    writeFile(kHome + "/mnt/inner", "i", 0644);
    makeDirectories(kHome + "/d1", 0755);
    makeDirectories(kHome + "/d2", 0755);
    writeFile(kHome + "/d1/x", "x", 0644);
    writeFile(kHome + "/d2/x", "x", 0644);
    // The walk lists the home in this order: the first of d1, d2 is entered first.
    const auto order = listingOrder(kHome);
    // readdir order need not be alphabetical, so which of d1 and d2 is walked first is read from
    // the listing rather than assumed.
    const bool d1First = std::find(order.begin(), order.end(), "d1") < std::find(order.begin(), order.end(), "d2");
    first_ = kHome + (d1First ? "/d1" : "/d2");
    second_ = kHome + (d1First ? "/d2" : "/d1");
  }

  // Collects everything the run must leave alone: the outside tree, the hard-linked file, the
  // link's target and its directory, and the tmpfs mounted inside the home.
  std::map<std::string, Ownership> outsideTheHome() {
    auto all = snapshot("/home/outside");
    all["/home/rootfile"] = ownershipOf("/home/rootfile");
    all["/etc/passwd"] = ownershipOf("/etc/passwd");
    all["/etc"] = ownershipOf("/etc");
    for (const auto& [path, owner] : snapshot(kHome + "/mnt")) all[path] = owner;
    return all;
  }

  // first_ is the directory entered first; second_ is the one swapped for a link while the walk is
  // inside first_.
  std::string first_, second_;
};

TEST_F(ResetHome, GivesTheHomeToTheUserAndNothingElse) {
  const auto before = outsideTheHome();
  const std::string passwd = readFile("/etc/passwd");
  const std::string moved = "/home/moved-away";
  // While the walk is inside the first directory, the second becomes a link to a root-owned
  // directory outside the home; the walk listed it as a directory.
  OpenGate gate(first_, [&] {
    ::rename(second_.c_str(), moved.c_str());
    (void)!::symlink("/home/outside", second_.c_str());
  });

  const auto outcome = diskutil({"resetUserPermissions", "/", "2001"});
  // If the gate never fired the swap never happened, and the checks below would not test a link
  // appearing during the walk.
  ASSERT_TRUE(gate.fired());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  auto lines = linesOf(outcome.out);
  ASSERT_EQ(lines.size(), 3u) << outcome.out;
  // 11 checked are the home, docs, note, own, fine, passwd, linked, mnt, first_, first_/x and
  // second_. The 8 changed are all of them except fine and the two skipped. second_'s x is never
  // reached once second_ is a link.
  EXPECT_EQ(lines.back(),
            "reset /home/tester for user tester (uid 2001, gid 2001, mode 0700): 11 checked, 8 changed, 2 skipped");
  lines.pop_back();
  // The summary was popped off first; the two skip lines are sorted, since their order follows the
  // walk.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "skipped: /home/tester/linked: more than one hard link, not owned by the user",
                       "skipped: /home/tester/mnt: on another file system",
                   }));

  // second_ is checked as the link itself: the link becomes the user's, while its target's
  // ownership is part of outsideTheHome.
  for (const std::string& path : {kHome + "/docs/note", kHome + "/docs/own", kHome + "/fine", kHome + "/passwd",
                                  first_, first_ + "/x", second_}) {
    SCOPED_TRACE(path);
    const Ownership found = ownershipOf(path);
    EXPECT_EQ(found.uid, kUser);
    EXPECT_EQ(found.gid, kUser);
  }
  // The home gets mode 0700 while docs keeps 0755 and note keeps 0600: below the home only owner
  // and group are changed.
  EXPECT_EQ(ownershipOf(kHome), (Ownership{kUser, kUser, 0700}));
  EXPECT_EQ(ownershipOf(kHome + "/docs"), (Ownership{kUser, kUser, 0755}));
  EXPECT_EQ(ownershipOf(kHome + "/docs/note").mode, 0600);
  EXPECT_TRUE(isSymlink(second_));
  // Nothing outside the home, behind the mount, behind a link or behind the hard link changed.
  EXPECT_EQ(outsideTheHome(), before);
  EXPECT_EQ(readFile("/etc/passwd"), passwd);
  // The renamed directory was not reached under either name, so it and its file keep root's
  // ownership and modes.
  EXPECT_EQ(snapshot(moved), (std::map<std::string, Ownership>{{moved, {0, 0, 0755}},
                                                             {moved + "/x", {0, 0, 0644}}}));

  // A second run finds everything right.
  const auto again = diskutil({"resetUserPermissions", "/", "2001"});
  // The second run changes nothing: the same 11 are checked and the same 2 are skipped.
  EXPECT_EQ(linesOf(again.out).back(),
            "reset /home/tester for user tester (uid 2001, gid 2001, mode 0700): 11 checked, 0 changed, 2 skipped");
}

TEST_F(ResetHome, TheHomeModeComesFromLoginDefs) {
  // HOME_MODE 0750 sets the home's mode. Without the swap both d1 and d2 are walked with their
  // files, giving 12 checked, 9 changed and the same 2 skipped.
  writeFile("/etc/login.defs", readFile("/etc/login.defs") + "HOME_MODE\t0750\n", 0644);
  const auto outcome = diskutil({"resetUserPermissions", "/", "2001"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(linesOf(outcome.out).back(),
            "reset /home/tester for user tester (uid 2001, gid 2001, mode 0750): 12 checked, 9 changed, 2 skipped");
  EXPECT_EQ(ownershipOf(kHome), (Ownership{kUser, kUser, 0750}));
}

TEST_F(ResetHome, AHardLinkTheUserOwnsIsTheUsers) {
  // With rootfile owned by the user, linked is no longer skipped but changed: 10 changed, only mnt
  // skipped, and the inode shared with /home/rootfile becomes the user's, group included.
  setOwner("/home/rootfile", kUser, 0);
  const auto outcome = diskutil({"resetUserPermissions", "/", "2001"});
  EXPECT_EQ(linesOf(outcome.out).back(),
            "reset /home/tester for user tester (uid 2001, gid 2001, mode 0700): 12 checked, 10 changed, 1 skipped");
  EXPECT_EQ(ownershipOf("/home/rootfile"), (Ownership{kUser, kUser, 0644}));
}

TEST(ResetDeepHome, ADeepTreeIsWalkedWholeBeyondPathMaxAndTheDescriptorLimit) {
  mountTmpfs("/home");
  addUser("deep", kUser, "/home/deep");
  makeDirectories("/home/deep", 0700);
  // 1000 levels: deeper than the descriptor limit diskutil starts with, and longer than PATH_MAX.
  constexpr int kDepth = 1000;
  // Each level is made and opened relative to the previous descriptor, since one path to level
  // 1000 would exceed PATH_MAX; at most two descriptors are open at a time.
  int level = ::open("/home/deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(level, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(level, "deeper", 0755), 0);
    const int next = ::openat(level, "deeper", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(level);
    ASSERT_GE(next, 0);
    level = next;
  }
  // A FIFO at the bottom, a file that is neither regular nor a directory, checked afterwards to be
  // the user's too.
  ASSERT_EQ(::mknodat(level, "fifo", S_IFIFO | 0644, 0), 0);
  ::close(level);

  // prlimit sets a soft limit of 256 open files under a hard limit of 20000, below the 1000
  // levels. 1002 counts the home, the 1000 directories and the fifo, all of which start
  // root-owned.
  const auto outcome = runCommand({"/usr/bin/prlimit", "--nofile=256:20000", "/usr/libexec/vorn-helper/diskutil",
                                   "resetUserPermissions", "/", "2001"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            "reset /home/deep for user deep (uid 2001, gid 2001, mode 0700): 1002 checked, 1002 changed, 0 skipped\n");

  level = ::open("/home/deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Walks back down by descriptor, stopping if a level fails to open; the assertion below then
  // fails.
  for (int i = 0; i < kDepth && level >= 0; ++i) {
    const int next = ::openat(level, "deeper", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(level);
    level = next;
  }
  ASSERT_GE(level, 0);
  struct stat bottom {};
  ASSERT_EQ(::fstatat(level, "fifo", &bottom, AT_SYMLINK_NOFOLLOW), 0);
  ::close(level);
  EXPECT_EQ(bottom.st_uid, kUser);
  EXPECT_EQ(bottom.st_gid, kUser);
}

TEST(ResetOverlayHome, TheFilesOfAnOverlayAreOnTheHomesMount) {
  // The sandbox's root is an overlay, whose files report the st_dev of the layer below.
  addUser("layered", kUser, "/home/layered");
  // Without a tmpfs these sit on the overlay root. The 4 checked are the home, docs, note and top,
  // none skipped, so the overlay's st_dev is not taken for another file system.
  makeDirectories("/home/layered/docs", 0755);
  writeFile("/home/layered/docs/note", "n", 0600);
  writeFile("/home/layered/top", "t", 0600);
  const auto outcome = runCommand({"/usr/libexec/vorn-helper/diskutil", "resetUserPermissions", "/", "2001"});
  EXPECT_EQ(outcome.out,
            "reset /home/layered for user layered (uid 2001, gid 2001, mode 0700): 4 checked, 4 changed, 0 skipped\n");
  EXPECT_EQ(ownershipOf("/home/layered/docs/note"), (Ownership{kUser, kUser, 0600}));
}

// One refused call: its arguments and the exact standard error expected.
struct RefusalCase {
  const char* desc;
  std::vector<std::string> arguments;
  std::string err;
};

TEST_F(ResetHome, BadArgumentsAndUserIdsAreRefusedWithNothingChanged) {
  // Accounts whose homes are refused in each way: /, /home/.., a relative path, a missing path, a
  // link to the real home, and a regular file.
  addUser("rooted", 2002, "/");
  addUser("dotted", 2003, "/home/..");
  addUser("relative", 2004, "home/relative");
  addUser("missing", 2005, "/home/missing");
  addUser("linked", 2006, "/home/linked-home");
  ASSERT_EQ(::symlink(kHome.c_str(), "/home/linked-home"), 0);
  addUser("filed", 2007, "/home/rootfile");
  // Argument shape errors all get the same usage text; errors in the value itself get a specific
  // message instead.
  const std::string usage = "usage: diskutil resetUserPermissions / UID\n";
  const RefusalCase cases[] = {
      {"no arguments", {}, usage},
      {"another volume", {"resetUserPermissions", "/home", "2001"}, usage},
      {"a missing user id", {"resetUserPermissions", "/"}, usage},
      {"an extra argument", {"resetUserPermissions", "/", "2001", "2001"}, usage},
      {"an empty user id", {"resetUserPermissions", "/", ""}, "diskutil: invalid user id: \"\"\n"},
      {"letters", {"resetUserPermissions", "/", "abc"}, "diskutil: invalid user id: \"abc\"\n"},
      {"a negative number", {"resetUserPermissions", "/", "-1"}, "diskutil: invalid user id: \"-1\"\n"},
      {"too large", {"resetUserPermissions", "/", "99999999999"}, "diskutil: invalid user id: \"99999999999\"\n"},
      {"a control character shown escaped", {"resetUserPermissions", "/", "1\n2"},
       "diskutil: invalid user id: \"1\\0122\"\n"},
      {"no account", {"resetUserPermissions", "/", "2999"}, "diskutil: no account has user id 2999\n"},
      {"a home of /", {"resetUserPermissions", "/", "2002"}, "diskutil: the home of user rooted (2002) is /\n"},
      {"a home that is / by another name", {"resetUserPermissions", "/", "2003"},
       "diskutil: the home of user dotted (2003): /home/.. is the root directory\n"},
      {"a relative home", {"resetUserPermissions", "/", "2004"},
       "diskutil: the home of user relative (2004) is not an absolute path: \"home/relative\"\n"},
      {"a missing home", {"resetUserPermissions", "/", "2005"},
       "diskutil: the home of user missing (2005): /home/missing: No such file or directory\n"},
      {"a home that is a link", {"resetUserPermissions", "/", "2006"},
       "diskutil: the home of user linked (2006): /home/linked-home is a symbolic link\n"},
      {"a home that is a file", {"resetUserPermissions", "/", "2007"},
       "diskutil: the home of user filed (2007): /home/rootfile: Not a directory\n"},
      {"a system account", {"resetUserPermissions", "/", "1"},
       "diskutil: user daemon (1) is a system account (user ids below 1000 other than 0 are refused)\n"},
  };
  // Snapshots are taken before any call, so the checks after the loop show that no refused call
  // changed the home, /home or /usr/sbin.
  const auto home = snapshot(kHome);
  const auto root = snapshot("/home");
  const auto sbin = ownershipOf("/usr/sbin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const auto outcome = diskutil(c.arguments);
    // Every refusal exits with 1 and writes nothing on standard output.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_EQ(snapshot(kHome), home);
  EXPECT_EQ(snapshot("/home"), root);
  EXPECT_EQ(ownershipOf("/usr/sbin"), sbin);
}

}  // namespace
}  // namespace vorn::test
