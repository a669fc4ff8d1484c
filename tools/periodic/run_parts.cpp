/*
 * Spawns run-parts for one cron directory with a fixed, cron-like PATH and SHELL, then waits for
 * it and turns how it ended into an exit status. It also tells a missing directory apart from an
 * unreadable one.
 */
#include "periodic/run_parts.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

extern char** environ;

namespace vorn::tools {
namespace {

// The daemon starts tools with no PATH; the scripts get the environment cron gives them.
std::vector<std::string> cronEnvironment() {
  std::vector<std::string> env;
  // `environ` may be null, in which case only the two fixed variables are passed.
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // Any inherited PATH or SHELL is dropped, so the two appended below are the only ones.
    if (text.starts_with("PATH=") || text.starts_with("SHELL=")) continue;
    env.emplace_back(text);
  }
  env.emplace_back("PATH=/usr/local/sbin:/usr/local/bin:/sbin:/bin:/usr/sbin:/usr/bin");
  env.emplace_back("SHELL=/bin/sh");
  return env;
}

}  // namespace

platform::Result<int, RunPartsError> runParts(const std::string& directory) {
  using Status = platform::Result<int, RunPartsError>;
  // `argv` and `envp` point into these strings, so they must stay alive until the spawn has
  // returned.
  std::vector<std::string> arguments = {kRunParts, "--report", directory};
  std::vector<std::string> env = cronEnvironment();
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // `posix_spawn` returns its error number directly instead of setting errno, hence
  // `SystemError{rc}`.
  const int rc = ::posix_spawn(&pid, kRunParts, nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) return Status::failure({RunPartsError::Step::Start, platform::SystemError{rc}});
  int status = 0;
  // A wait interrupted by a signal is retried; any other failure gives up on the child.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Status::failure({RunPartsError::Step::Wait, platform::SystemError::last()});
  }
  // A child killed by SIGTERM (15) answers 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool isMissing(const std::string& directory) {
  struct stat status {};
  // A failure other than ENOENT, such as EACCES, answers false, so run-parts is started and
  // reports the problem.
  return ::stat(directory.c_str(), &status) != 0 && errno == ENOENT;
}

}  // namespace vorn::tools
