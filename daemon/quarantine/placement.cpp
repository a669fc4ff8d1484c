#include "quarantine/placement.h"

#include <sys/stat.h>

#include <algorithm>

namespace vorn::quarantine {
namespace {

bool canAddEntries(uid_t user, std::span<const gid_t> groups, const platform::Ownership& directory) {
  if (user == 0) return true;
  // The kernel takes one class of bits and never falls back to another.
  mode_t needed = S_IWOTH | S_IXOTH;
  if (directory.uid == user) {
    needed = S_IWUSR | S_IXUSR;
  } else if (std::find(groups.begin(), groups.end(), directory.gid) != groups.end()) {
    needed = S_IWGRP | S_IXGRP;
  }
  return (directory.mode & needed) == needed;
}

}  // namespace

bool ownerMayPlace(uid_t itemOwner, std::span<const gid_t> ownerGroups, const platform::Ownership& directory) {
  if (directory.uid != 0 && directory.uid != itemOwner) return false;
  return canAddEntries(itemOwner, ownerGroups, directory);
}

}  // namespace vorn::quarantine
