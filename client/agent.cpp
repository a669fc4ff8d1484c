#include "agent.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vornctl {

namespace {

constexpr const char* kAgentPath = "/usr/bin/pkttyagent";

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execAgent(pid_t parent, int notify) {
  // Not --fallback: polkit consults a fallback agent only for callers inside a login session.
  // The agent ends with us even when we are killed; if we are already gone, it never starts.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
  // dup leaves the copy open across exec: the one descriptor the agent is meant to inherit.
  const int kept = ::dup(notify);
  char pid[24];
  char fd[24];
  std::snprintf(pid, sizeof pid, "%d", static_cast<int>(parent));
  std::snprintf(fd, sizeof fd, "%d", kept);
  const char* argv[] = {"pkttyagent", "--process", pid, "--notify-fd", fd, nullptr};
  if (kept >= 0) ::execv(kAgentPath, const_cast<char* const*>(argv));
  ::_exit(127);
}

}  // namespace

bool TextAgent::start() {
  int notify[2];
  if (::pipe2(notify, O_CLOEXEC) != 0) return false;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(notify[0]);
    ::close(notify[1]);
    errno = error;
    return false;
  }
  if (pid == 0) execAgent(parent, notify[1]);
  pid_ = pid;
  ::close(notify[1]);
  // The pipe reaches its end when the agent has registered or has ended, whichever comes first.
  for (;;) {
    char byte;
    const ssize_t n = ::read(notify[0], &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(notify[0]);
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void TextAgent::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace vornctl
