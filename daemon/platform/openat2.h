#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace vorn::platform {

/// openat2(`dir`, `path`, `flags` | O_CLOEXEC, `resolve`) when this process can use it; none when
/// it cannot: the kernel predates it, or a seccomp filter refuses it (systemd's
/// RestrictSUIDSGID=, SystemCallFilter= and the like answer ENOSYS or EPERM, as they cannot read
/// its flags). Once refused, it is never tried again in this process; callers then walk the path
/// themselves with openat.
std::optional<Result<UniqueFd>> openat2IfUsable(int dir, const char* path, int flags, std::uint64_t resolve);

}  // namespace vorn::platform
