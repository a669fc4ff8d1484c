// purge drops the page cache of a file just read.

#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"

namespace vorn::test {
namespace {

// A file of the machine itself, reached through the sandbox's overlay: its pages live in the page
// cache of the machine's own file system, which drop_caches empties (a tmpfs never would).
const std::string kFile = "/usr/share/common-licenses/GPL-3";

long residentPages(const std::string& path) {
  const auto outcome = runCommand({"/usr/bin/fincore", "--raw", "--noheadings", "--output", "PAGES", path});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  return std::stol(outcome.out);
}

TEST(Purge, EmptiesTheCacheOfAFileJustRead) {
  ASSERT_FALSE(readFile(kFile).empty());
  ASSERT_GT(residentPages(kFile), 0);
  const auto outcome = runCommand({"/usr/sbin/purge"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(residentPages(kFile), 0);
}

TEST(Purge, AFailureIsOneLine) {
  const auto outcome =
      runCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/sbin/purge"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "purge: /proc/sys/vm/drop_caches: Permission denied\n");
  EXPECT_EQ(runCommand({"/usr/sbin/purge", "now"}).err, "usage: purge\n");
}

}  // namespace
}  // namespace vorn::test
