#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/result.h"

namespace vorn::platform {

/// Who owns an item and its permission bits, as its inode holds them.
struct Ownership {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;  ///< the permission bits, set-id and sticky bits included
};

/// The owner and mode of what the descriptor `fd` refers to (an O_PATH descriptor will do).
Result<Ownership> ownershipOf(int fd);

/// The owner and mode of `item` itself, a symbolic link not followed.
Result<Ownership> ownershipOf(const ItemInDirectory& item);

/// The owner and mode of what stands at `path` itself (lstat), a symbolic link not followed.
Result<Ownership> ownershipAt(const std::string& path);

/// The groups of user `uid` as the password and group databases give them: its primary group and
/// every group that lists it. Empty when no user has that id or the databases cannot be read.
std::vector<gid_t> groupsOf(uid_t uid);

}  // namespace vorn::platform
