#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

extern char** environ;

namespace vorn::platform {
namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  /// Joins stdout and stderr on `writeEnd`, closes everything else but stdin, resets signals.
  int prepare(int writeEnd) {
    if (int rc = posix_spawn_file_actions_adddup2(&actions_, writeEnd, STDOUT_FILENO)) return rc;
    if (int rc = posix_spawn_file_actions_adddup2(&actions_, writeEnd, STDERR_FILENO)) return rc;
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) return rc;
    sigset_t none;
    sigemptyset(&none);
    // Every signal back to its default, the C library's internal ones too: sigfillset leaves
    // those out, and the library would hand them to the child ignored.
    sigset_t all;
    std::memset(&all, 0xff, sizeof all);
    if (int rc = posix_spawnattr_setsigmask(&attributes_, &none)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&attributes_, &all)) return rc;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

Result<ProcessRun> runProcess(const std::string& path, const std::vector<std::string>& arguments) {
  // A NUL would silently cut an argument short and change what the tool is asked to do.
  if (holdsNul(path)) return Result<ProcessRun>::failure(SystemError{EINVAL});
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& argument : arguments) {
    if (holdsNul(argument)) return Result<ProcessRun>::failure(SystemError{EINVAL});
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Result<ProcessRun>::failure(SystemError::last());
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  SpawnSetup setup;
  if (int rc = setup.prepare(writeEnd.get())) return Result<ProcessRun>::failure(SystemError{rc});
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  writeEnd.reset();
  if (rc != 0) return Result<ProcessRun>::failure(SystemError{rc});

  ProcessRun run;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n > 0) {
      keepToolOutput(run, std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  readEnd.reset();

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return run;
}

}  // namespace vorn::platform

namespace vorn::platform {

void keepToolOutput(ProcessRun& run, std::string_view chunk) {
  // The bytes that may finish the character at the cut are kept too, so that the cut can fall
  // on a character's end.
  constexpr std::size_t kKept = kMaxToolOutputBytes + 3;
  const std::size_t kept = std::min(chunk.size(), kKept - run.output.size());
  run.output.append(chunk.substr(0, kept));
  if (kept < chunk.size() || run.output.size() > kMaxToolOutputBytes) run.cut = true;
}

std::uint32_t realUserId() { return static_cast<std::uint32_t>(::getuid()); }

}  // namespace vorn::platform
