// Runs the built fanprobe program on this machine, which has no applesmc device.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Passed to posix_spawn so the program runs with the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FanprobeProgram, PrintsOneLineWhenThereIsNoAppleSmcDevice) {
  // The expected line assumes there is no applesmc device, so a machine that has one cannot run
  // this check.
  if (fs::exists("/sys/devices/platform/applesmc.768")) {
    GTEST_SKIP() << "this machine has an applesmc device";
  }
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern lives in a mutable
  // string.
  std::string pattern = (fs::temp_directory_path() / "fanprobe-run-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  const std::string out = (directory / "stdout").string();
  const std::string err = (directory / "stderr").string();

  // The child reads from /dev/null and writes to two files in the fresh directory, so its output
  // can be compared byte for byte.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // FANPROBE_PATH must expand to a string literal to initialize this array, which gives argv the
  // non-const char pointer it needs.
  char program[] = FANPROBE_PATH;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(contentOf(out), "{\"ok\":false,\"error\":\"找不到 AppleSMC 服务\"}\n");
  EXPECT_EQ(contentOf(err), "");
  fs::remove_all(directory);
}

}  // namespace
