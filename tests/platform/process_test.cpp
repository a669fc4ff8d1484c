#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "command.h"
#include "fs.h"

namespace vorn::platform {
namespace {

TEST(ProcessLaunch, AToolThatCannotStartFailsWithTheErrno) {
  test::TempDir dir;
  test::installStandIn(dir / "tool", "echo \"$@\"; exit 4");
  test::writeFile(dir / "not-executable", "#!/bin/sh\necho hi\n", 0644);
  const struct {
    const char* desc;
    std::string path;
    std::vector<std::string> arguments;
    int code;
  } cases[] = {
      {"nothing there", dir / "missing", {}, ENOENT},
      {"no execute permission", dir / "not-executable", {}, EACCES},
      {"a directory", dir.path(), {}, EACCES},
      {"a NUL in the path", std::string("/bin/true\0x", 11), {}, EINVAL},
      {"a NUL in an argument", dir / "tool", {"a", std::string("b\0c", 3)}, EINVAL},
  };
  for (const auto& c : cases) {
    const auto run = runProcess(c.path, c.arguments);
    ASSERT_FALSE(run) << c.desc;
    EXPECT_EQ(run.error(), SystemError{c.code}) << c.desc;
  }
  const auto run = runProcess(dir / "tool", {"a", "b"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 4);
  EXPECT_EQ(run->output, "a b\n");
}

// A tool that writes far more than is kept runs to its end (never blocked on a full pipe); the
// run keeps the bound and the three bytes after it, and tells it was cut.
TEST(ProcessLaunch, OutputPastTheBoundIsReadAndDropped) {
  test::TempDir dir;
  test::installStandIn(dir / "tool", "head -c 67108864 /dev/zero | tr '\\0' a; echo done >&2; exit 3");
  const auto run = runProcess(dir / "tool", {});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 3);
  EXPECT_TRUE(run->cut);
  EXPECT_EQ(run->output, std::string(kMaxToolOutputBytes + 3, 'a'));

  test::installStandIn(dir / "exact", "head -c 1048576 /dev/zero | tr '\\0' a");
  const auto exact = runProcess(dir / "exact", {});
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->cut);
  EXPECT_EQ(exact->output.size(), kMaxToolOutputBytes);
}

}  // namespace
}  // namespace vorn::platform
