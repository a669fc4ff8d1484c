/*
 * Decides whether a restored item may go into a directory, and keeps and compares the identity of
 * the folder an item was taken from. ownerMayPlace joins a rule on who owns the directory to
 * canAddEntries, which tests the single class of permission bits that applies to the user.
 * recordFolder writes a device, an inode and an optional birth time into a manifest entry.
 * recordsFolder and isFolderItCameFrom read them back, so a match needs all of them present and
 * equal.
 */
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
  // Both bits must be set: with a group match on mode 0753, needed is 030 and 0753 & 030 is 010,
  // so false.
  return (directory.mode & needed) == needed;
}

}  // namespace

bool ownerMayPlace(uid_t itemOwner, std::span<const gid_t> ownerGroups, const platform::Ownership& directory) {
  if (directory.uid != 0 && directory.uid != itemOwner) return false;
  return canAddEntries(itemOwner, ownerGroups, directory);
}

void recordFolder(QuarantineMoved& entry, const platform::FileIdentity& folder) {
  entry.fromDev = folder.device;
  entry.fromIno = folder.inode;
  entry.fromBirthSec.reset();
  entry.fromBirthNsec.reset();
  // A birth time before 1970 is no time a folder was made at; it is kept as none.
  if (folder.birth && folder.birth->seconds >= 0) {
    entry.fromBirthSec = static_cast<std::uint64_t>(folder.birth->seconds);
    entry.fromBirthNsec = folder.birth->nanoseconds;
  }
}

bool recordsFolder(const QuarantineMoved& entry) {
  return entry.fromDev && entry.fromIno && entry.fromBirthSec.has_value() == entry.fromBirthNsec.has_value();
}

bool isFolderItCameFrom(const QuarantineMoved& entry, const platform::FileIdentity& folder) {
  if (!recordsFolder(entry) || *entry.fromDev != folder.device || *entry.fromIno != folder.inode) return false;
  if (!entry.fromBirthSec) return true;
  return folder.birth && folder.birth->seconds >= 0 &&
         static_cast<std::uint64_t>(folder.birth->seconds) == *entry.fromBirthSec &&
         folder.birth->nanoseconds == *entry.fromBirthNsec;
}

}  // namespace vorn::quarantine
