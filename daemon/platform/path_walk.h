#pragma once

#include <string>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace vorn::platform {

// Path resolution one component at a time with openat, for where openat2 cannot be used. Each
// answers what openat2 answers for the same path with the resolve flag named.

/// The directory `path` (absolute, or relative to the working directory) opened with
/// `flags` | O_DIRECTORY | O_CLOEXEC, as RESOLVE_NO_SYMLINKS resolves it: a symbolic link at any
/// component fails with ELOOP, ".." is the parent of the directory reached so far, a missing
/// component is ENOENT, anything but a directory on the way is ENOTDIR.
Result<UniqueFd> walkNoFollow(const std::string& path, int flags);

/// The item at `path` beneath the open directory `root` as an O_PATH descriptor, resolved as
/// RESOLVE_IN_ROOT resolves it: `root` stands for "/", symbolic links are followed (at most 40)
/// with absolute targets taken from `root`, and ".." never climbs above `root`. The target of a
/// link is read as text, so a link into /proc (a magic link) is never a way out either.
Result<UniqueFd> walkInRoot(int root, const std::string& path);

}  // namespace vorn::platform
