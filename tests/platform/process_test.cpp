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

}  // namespace
}  // namespace vorn::platform
