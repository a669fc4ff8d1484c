// The maintenance actions over the bus, with stand-ins at the tools' paths.

#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

// Each stand-in answers its own name and its arguments, one bracketed argument at a time.
void installEchoingTools() {
  for (const char* tool : {"/usr/libexec/vorn-helper/purge", "/usr/libexec/vorn-helper/periodic", "/usr/libexec/vorn-helper/diskutil"}) {
    installStandIn(tool, "printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done");
  }
}

struct ToolCase {
  const char* desc;
  std::string action;
  std::string payload;
  std::string result;
};

TEST(Maintenance, RunsEachToolWithItsFixedArguments) {
  installEchoingTools();
  const ToolCase cases[] = {
      {"purge takes no arguments and ignores the payload", "purge", "{\"x\":1}", "purge"},
      {"periodic always passes its three arguments", "periodic", "weekly", "periodic [daily] [weekly] [monthly]"},
      {"a user id is passed as the third argument", "resetUserPermissions", "501",
       "diskutil [resetUserPermissions] [/] [501]"},
      {"an empty payload passes the daemon's own user id", "resetUserPermissions", "",
       "diskutil [resetUserPermissions] [/] [0]"},
      {"any other payload is passed unchanged", "resetUserPermissions", " 501 ; rm -rf /",
       "diskutil [resetUserPermissions] [/] [ 501 ; rm -rf /]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    auto outcome = vornctl(c.action, c.payload);
    // vornctl reads the stand-ins' texts as the real tools' failures, except periodic's output.
    EXPECT_EQ(outcome.status, c.action == "periodic" ? 0 : 1);
    EXPECT_EQ(resultOf(outcome), c.result);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(Maintenance, AToolThatCannotStartIsAResultNotAnError) {
  // The build installs the project's own tools at these paths; here they are missing.
  for (const char* tool : {"/usr/libexec/vorn-helper/purge", "/usr/libexec/vorn-helper/periodic", "/usr/libexec/vorn-helper/diskutil"}) removeAll(tool);
  for (const char* action : {"purge", "periodic", "resetUserPermissions"}) {
    SCOPED_TRACE(action);
    auto outcome = vornctl(action);
    EXPECT_EQ(outcome.status, 1);  // a result telling a failure
    EXPECT_EQ(outcome.out, "failed: No such file or directory\n");
  }
}

TEST(Maintenance, FailuresReachTheCallerWholeAndLargeOutputItsFirstMiB) {
  installStandIn("/usr/libexec/vorn-helper/purge", "echo 'purge: not permitted' >&2; exit 1");
  EXPECT_EQ(vornctl("purge").out, "purge: not permitted\n\n");
  installStandIn("/usr/libexec/vorn-helper/periodic", "head -c 4194304 /dev/zero | tr '\\0' x");
  EXPECT_EQ(resultOf(vornctl("periodic")), std::string(1048576, 'x') + "\n[output cut at 1 MiB]\n");
  installStandIn("/usr/libexec/vorn-helper/diskutil", "printf '\\377'");
  EXPECT_EQ(vornctl("resetUserPermissions", "501").out, "");  // an empty result prints nothing
}

TEST(Maintenance, AUserIdAboveOneMebibyteIsRefusedWithoutRunningTheTool) {
  installStandIn("/usr/libexec/vorn-helper/diskutil", "touch /tmp/diskutil-ran; printf 'diskutil %s' \"${#3}\"");
  const std::size_t limit = 1024 * 1024;
  EXPECT_EQ(resultOf(vornctl("resetUserPermissions", std::string(limit + 1, '7'))), "payload too large");
  EXPECT_FALSE(lexists("/tmp/diskutil-ran"));
  // At the limit the payload goes on to the launch, where the system refuses an argument that long.
  EXPECT_EQ(resultOf(vornctl("resetUserPermissions", std::string(limit, '7'))), "failed: Argument list too long");
  EXPECT_EQ(resultOf(vornctl("resetUserPermissions", std::string(100000, '7'))), "diskutil 100000");
  EXPECT_TRUE(lexists("/tmp/diskutil-ran"));
}

}  // namespace
}  // namespace vorn::test
