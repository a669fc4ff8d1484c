#pragma once

namespace vorn::test {

/// Makes every later openat2 of this process (and of what it starts or executes) fail with
/// `error`, as systemd's seccomp options and older kernels make it fail, through a seccomp filter
/// that also sets no_new_privs. Answers whether the filter is in place.
bool refuseOpenat2(int error);

}  // namespace vorn::test
