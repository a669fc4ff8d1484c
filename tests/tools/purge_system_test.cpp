// purge drops the page cache of a file just read.

#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"

namespace vorn::test {
namespace {

long residentPages(const std::string& path) {
  const auto outcome = runCommand({"/usr/bin/fincore", "--raw", "--noheadings", "--output", "PAGES", path});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  return std::stol(outcome.out);
}

// A file of the machine itself, reached through the sandbox's overlay: its pages live in the page
// cache of the machine's own file system, which drop_caches empties (a tmpfs never would). No other
// test reads it.
const std::string kFile = "/usr/share/common-licenses/GPL-3";

TEST(Purge, EmptiesTheCacheOfAFileJustRead) {
  // A purge running at the same time elsewhere (tests run side by side) may drop the pages just
  // read, so reading is tried again a few times.
  bool cached = false;
  for (int attempt = 0; attempt < 5 && !cached; ++attempt) {
    ASSERT_FALSE(readFile(kFile).empty());
    cached = residentPages(kFile) > 0;
  }
  ASSERT_TRUE(cached);
  const auto outcome = runCommand({"/usr/libexec/vorn-helper/purge"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(residentPages(kFile), 0);
}

TEST(Purge, AFailureIsOneLine) {
  const auto outcome =
      runCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/libexec/vorn-helper/purge"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "purge: /proc/sys/vm/drop_caches: Permission denied\n");
  const auto withArgument = runCommand({"/usr/libexec/vorn-helper/purge", "now"});
  EXPECT_EQ(withArgument.status, 1);
  EXPECT_EQ(withArgument.err, "purge: takes no arguments\n");
}

}  // namespace
}  // namespace vorn::test
