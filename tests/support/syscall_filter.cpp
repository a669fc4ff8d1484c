/*
 * Installs a seccomp filter that lets every system call through except openat2, which fails with
 * the given errno.
 */
#include "syscall_filter.h"

#include <seccomp.h>

namespace vorn::test {

bool refuseOpenat2(int error) {
  scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return false;
  const bool loaded = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(static_cast<unsigned>(error)), SCMP_SYS(openat2), 0) == 0 &&
                      ::seccomp_load(filter) == 0;
  ::seccomp_release(filter);
  return loaded;
}

}  // namespace vorn::test
