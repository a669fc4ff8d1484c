#pragma once

#include <sys/types.h>

#include <span>

#include "platform/ownership.h"

namespace vorn::quarantine {

/// Whether a restore may put an item owned by `itemOwner` into a directory with `directory`'s
/// owner and mode: only where that owner could have put it. The directory must belong to root or
/// to the item's owner, and the item's owner must be able to add entries to it as the kernel
/// judges it: root always; anyone else needs write and search permission from the owner bits
/// when it owns the directory, else from the group bits when one of `ownerGroups` (its groups
/// from the user and group databases) is the directory's group, else from the other bits. In a
/// sticky directory that is all it takes to place an item of one's own.
bool ownerMayPlace(uid_t itemOwner, std::span<const gid_t> ownerGroups, const platform::Ownership& directory);

}  // namespace vorn::quarantine
