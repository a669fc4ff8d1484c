/*
 * Runs a program with its standard input, output and error on pipes, feeding the input and
 * collecting both outputs in one poll loop until all three are closed. It then reaps the child and
 * answers its exit status. installStandIn writes a given shell body as an executable script.
 */
#include "command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "fs.h"

extern char** environ;

namespace vorn::test {

CommandOutcome runCommand(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2], err[2];
  // Every end is close-on-exec; the dup2 actions give the child fresh copies on 0, 1 and 2 only,
  // so it keeps no other pipe end.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // argv must not be empty; argv[0] is taken as a path with no PATH search, and posix_spawn
  // answers an error number instead of setting errno.
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  CommandOutcome outcome;
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    outcome.err = "spawn failed";
    return outcome;
  }
  // Feed and drain at once, so neither side can stall on a full pipe.
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  int inFd = in[1];
  // Empty input closes the child's standard input at once, so it reads end of file.
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  char buffer[65536];
  ::signal(SIGPIPE, SIG_IGN);
  while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
    // Closed streams carry -1, which poll skips.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd : errFd;
      std::string& sink = i == 0 ? outcome.out : outcome.err;
      // Hang-up and error are read as well, so a closed end shows up as a read of 0 and its
      // descriptor is closed.
      if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          sink.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(fd);
          fd = -1;
        }
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A hard write error counts the input as done, so the loop can still end.
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written == input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  int status = 0;
  // Retries only on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 15 answers 143.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

void installStandIn(const std::string& path, const std::string& body) {
  // The body gets "#!/bin/sh" before it and a line feed after, and the file is made executable
  // with mode 0755.
  writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
}

}  // namespace vorn::test
