// The walk on a temporary tree of the current user, which needs no root: the owner is already
// right everywhere, so what shows is the home's mode, what is counted and what is never followed.

#include "diskutil/home_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fs.h"

namespace vorn::tools {
namespace {

using Skipped = std::vector<std::pair<std::string, std::string>>;

// Holds the counts from one resetHome call, together with every path and reason that call passed
// to its skip callback.
struct WalkRun {
  ResetCounts counts;
  Skipped skipped;
};

// If openHome fails, the test is marked failed, but the walk still runs with -1 as its descriptor,
// so the returned counts are still checked.
WalkRun walk(const std::string& home, mode_t mode) {
  auto opened = openHome(home);
  EXPECT_TRUE(opened);
  WalkRun run;
  run.counts = resetHome(opened ? opened->get() : -1, home, {::getuid(), ::getgid(), mode},
                         [&](std::string_view path, std::string_view reason) {
                           run.skipped.emplace_back(std::string(path), std::string(reason));
                         });
  return run;
}

TEST(HomeWalk, SetsTheHomeModeAndCountsEveryEntryWithoutFollowingLinks) {
  test::TempDir outside;
  test::writeFile(outside / "target", "x", 0644);
  test::TempDir top;
  const std::string home = top / "home";
  test::makeDirectories(home + "/a/b/c", 0755);
  test::writeFile(home + "/a/b/c/file", "x", 0600);
  test::writeFile(home + "/file", "x", 0640);
  ASSERT_EQ(::symlink((outside / "target").c_str(), (home + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (home + "/a/dirlink").c_str()), 0);
  // The hard link gives "file" two links, but the user owns it, so it is counted and not skipped.
  ASSERT_EQ(::link((home + "/file").c_str(), (home + "/a/hardlink").c_str()), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);

  // Only the home's mode changes, from 0755 to 0700, so changed is 1. The modes of the entries
  // below it, and of the symlink targets outside it, are kept.
  WalkRun first = walk(home, 0700);
  // home, a, b, c, c/file, file, link, a/dirlink, a/hardlink: the link's targets are not entered.
  EXPECT_EQ(first.counts.checked, 9u);
  EXPECT_EQ(first.counts.changed, 1u);
  EXPECT_EQ(first.counts.skipped, 0u);
  EXPECT_TRUE(first.skipped.empty());
  EXPECT_EQ(test::modeOf(home), 0700);
  EXPECT_EQ(test::modeOf(home + "/a"), 0755);
  EXPECT_EQ(test::modeOf(home + "/file"), 0640);
  EXPECT_EQ(test::modeOf(outside / "target"), 0644);
  EXPECT_EQ(test::modeOf(outside.path()), 0700);

  // A second run with the same mode finds nothing to change.
  WalkRun again = walk(home, 0700);
  EXPECT_EQ(again.counts.checked, 9u);
  EXPECT_EQ(again.counts.changed, 0u);

  // Changing the target mode changes only the home once more.
  WalkRun looser = walk(home, 0750);
  EXPECT_EQ(looser.counts.changed, 1u);
  EXPECT_EQ(test::modeOf(home), 0750);
}

TEST(HomeWalk, AHomeMustBeARealDirectoryOtherThanTheRoot) {
  test::TempDir top;
  test::makeDirectories(top / "real", 0755);
  test::writeFile(top / "file", "x");
  ASSERT_EQ(::symlink((top / "real").c_str(), (top / "link").c_str()), 0);

  // Turns the result of openHome into either "opened" or the text of the refusal.
  auto reasonFor = [](const std::string& path) -> std::string {
    auto opened = openHome(path);
    return opened ? "opened" : homeErrorText(path, opened.error());
  };
  EXPECT_EQ(reasonFor(top / "real"), "opened");
  EXPECT_EQ(reasonFor(top / "link"), top / "link is a symbolic link");
  EXPECT_EQ(reasonFor(top / "file"), top / "file: Not a directory");
  EXPECT_EQ(reasonFor(top / "missing"), top / "missing: No such file or directory");
  EXPECT_EQ(reasonFor("/"), "/ is the root directory");
  // "/tmp/.." is refused as the root as well, so the check looks at the directory the path
  // reaches, not at how it is spelled.
  EXPECT_EQ(reasonFor("/tmp/.."), "/tmp/.. is the root directory");
}

}  // namespace
}  // namespace vorn::tools
