#pragma once

#include <sys/types.h>

#include <span>

#include "platform/file_identity.h"
#include "platform/ownership.h"
#include "quarantine/manifest.h"

namespace vorn::quarantine {

/// Whether a restore may put an item owned by `itemOwner` into a directory with `directory`'s
/// owner and mode: only where that owner could have put it. The directory must belong to root or
/// to the item's owner, and the item's owner must be able to add entries to it as the kernel
/// judges it: root always; anyone else needs write and search permission from the owner bits
/// when it owns the directory, else from the group bits when one of `ownerGroups` (its groups
/// from the user and group databases) is the directory's group, else from the other bits. In a
/// sticky directory that is all it takes to place an item of one's own.
bool ownerMayPlace(uid_t itemOwner, std::span<const gid_t> ownerGroups, const platform::Ownership& directory);

/// Keeps in `entry` the identity of `folder`, the folder its item is taken from.
void recordFolder(QuarantineMoved& entry, const platform::FileIdentity& folder);

/// Whether `entry` keeps the identity of the folder its item was taken from (older versions kept
/// none, and a record with only part of it counts as keeping none).
bool recordsFolder(const QuarantineMoved& entry);

/// Whether `folder` is the very folder `entry`'s item was taken from: the same device and inode
/// and, where the record keeps a birth time, the same birth time. False when it keeps no identity.
bool isFolderItCameFrom(const QuarantineMoved& entry, const platform::FileIdentity& folder);

}  // namespace vorn::quarantine
