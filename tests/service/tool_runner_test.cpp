// The raw tool runner the maintenance actions answer through, with stand-in tools in a scratch
// directory.

#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"
#include "platform/process.h"
#include "platform/tool_output.h"

namespace vorn::platform {
namespace {

using test::installStandIn;
using test::TempDir;

std::string run(const std::string& tool, const std::vector<std::string>& arguments) {
  return rawOutput(runProcess(tool, arguments));
}

struct RunCase {
  const char* desc;
  std::string script;
  std::vector<std::string> arguments;
  std::string expected;
};

TEST(ToolRunner, AnswersTheJoinedOutputExactlyWhateverTheStatus) {
  TempDir dir;
  const RunCase cases[] = {
      {"output kept byte for byte, final line feed included", "printf 'one\\ntwo\\n\\n'", {}, "one\ntwo\n\n"},
      {"arguments passed one by one, none split or joined", "for a in \"$@\"; do printf '[%s]' \"$a\"; done",
       {"daily", "a b", "", "$HOME"}, "[daily][a b][][$HOME]"},
      {"standard error alone", "echo oops >&2", {}, "oops\n"},
      {"both streams in the order written", "echo 1; echo 2 >&2; echo 3", {}, "1\n2\n3\n"},
      {"a failing tool's message is its answer", "echo 'no such user'; exit 3", {}, "no such user\n"},
      {"nothing written", "exit 0", {}, ""},
      {"output that is not UTF-8 answers the empty text", "printf 'ok \\377\\376'", {}, ""},
      {"a tool killed by a signal still answers what it wrote", "echo partial; kill -9 $$", {}, "partial\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    installStandIn(dir / "tool", c.script);
    EXPECT_EQ(run(dir / "tool", c.arguments), c.expected);
  }
}

TEST(ToolRunner, ReportsALaunchFailureWithTheSystemText) {
  TempDir dir;
  EXPECT_EQ(run(dir / "missing", {}), "failed: No such file or directory");
  test::writeFile(dir / "not-executable", "#!/bin/sh\necho hi\n", 0644);
  EXPECT_EQ(run(dir / "not-executable", {}), "failed: Permission denied");
  // A NUL cannot travel in an argument; it must not cut the argument short either.
  installStandIn(dir / "tool", "echo \"$@\"");
  EXPECT_EQ(run(dir / "tool", {std::string("a\0b", 3)}), "failed: Invalid argument");
}

TEST(ToolRunner, DrainsLargeOutputWhileTheToolRuns) {
  TempDir dir;
  // 4 MiB on both streams is far more than a pipe holds: the tool would stall if nobody read. Its
  // first 1 MiB is kept, the rest read and dropped, and the reply says so.
  installStandIn(dir / "tool",
                 "head -c 2097152 /dev/zero | tr '\\0' a; head -c 2097152 /dev/zero | tr '\\0' b >&2; touch " +
                     (dir / "finished"));
  const std::string output = run(dir / "tool", {});
  EXPECT_EQ(output, std::string(1048576, 'a') + "\n[output cut at 1 MiB]\n");
  EXPECT_TRUE(test::lexists(dir / "finished"));
}

TEST(ToolRunner, ChildGetsCleanSignalsAndNoInheritedDescriptors) {
  TempDir dir;
  installStandIn(dir / "tool",
                 "grep -E '^Sig(Blk|Ign):' /proc/self/status\n"
                 "ls /proc/self/fd | tr '\\n' ' '");
  // Leave a descriptor open without close-on-exec and block and ignore signals in this process.
  const int leaked = ::dup(2);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  auto oldHandler = ::signal(SIGUSR2, SIG_IGN);

  const std::string output = run(dir / "tool", {});

  ::signal(SIGUSR2, oldHandler);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(leaked);
  EXPECT_EQ(output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n0 1 2 3 ");
}

}  // namespace
}  // namespace vorn::platform
