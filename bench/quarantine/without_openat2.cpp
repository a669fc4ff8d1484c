// Runs a program where openat2 fails with ENOSYS, as under systemd's RestrictSUIDSGID= and on
// kernels before 5.6: `without_openat2 PROGRAM [ARG...]`. The quarantining benchmark starts the
// daemon through it, so the daemon's own fallback is what it measures.

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "syscall_filter.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_openat2 PROGRAM [ARG...]\n");
    return 2;
  }
  if (!vorn::test::refuseOpenat2(ENOSYS)) {
    std::fprintf(stderr, "without_openat2: the seccomp filter could not be loaded\n");
    return 1;
  }
  ::execv(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
