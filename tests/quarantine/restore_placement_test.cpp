// Where a restore may put an item back: into the folder it was taken from, or where the item's
// owner could have put it.

#include "quarantine/placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorn::quarantine {
namespace {

// Owners and groups for the cases; kShared is a group that only the owner of `userAndShared`
// belongs to.
constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;
constexpr gid_t kUserGroup = 1000;
constexpr gid_t kShared = 50;

// `directory` is the directory's owner, group and mode, written {uid, gid, mode}; `ownerGroups`
// are the groups of the item's owner.
struct PlacementCase {
  const char* desc;
  uid_t itemOwner;
  std::vector<gid_t> ownerGroups;
  platform::Ownership directory;
  bool allowed;
};

// From the cases: root's item may only go into root's directories, whatever their mode. Any other
// owner needs write and search, the bits 3, in the one class that applies: the owner bits in their
// own directory, the group bits in a directory of one of their groups, and otherwise the other
// bits. A directory owned by anyone else but root is refused even at 1777. A user the databases do
// not know, with no groups, falls to the other bits.
TEST(RestorePlacement, OnlyWhereTheItemsOwnerCouldHavePutIt) {
  const std::vector<gid_t> user{kUserGroup};
  const std::vector<gid_t> userAndShared{kUserGroup, kShared};
  const PlacementCase cases[] = {
      {"root's item into root's 0755 directory", 0, {0}, {0, 0, 0755}, true},
      {"root's item into root's 0500 directory: root writes anywhere", 0, {0}, {0, 0, 0500}, true},
      {"root's item into a user's directory", 0, {0}, {kUser, kUserGroup, 0755}, false},
      {"root's item into a user's 1777 directory", 0, {0}, {kUser, kUserGroup, 01777}, false},
      {"a user's item into root's 0755 directory", kUser, user, {0, 0, 0755}, false},
      {"a user's item into root's 1777 directory", kUser, user, {0, 0, 01777}, true},
      {"a user's item into root's 0777 directory", kUser, user, {0, 0, 0777}, true},
      {"a user's item into root's 1773 directory: write and search suffice", kUser, user, {0, 0, 01773}, true},
      {"a user's item into root's 1776 directory: no search", kUser, user, {0, 0, 01776}, false},
      {"a user's item into root's 1775 directory: no write", kUser, user, {0, 0, 01775}, false},
      {"a user's item into the user's directory", kUser, user, {kUser, kUserGroup, 0755}, true},
      {"a user's item into the user's 0555 directory", kUser, user, {kUser, kUserGroup, 0555}, false},
      {"owner bits decide for the owner, though others may write", kUser, user, {kUser, kUserGroup, 0577}, false},
      {"a user's item into another user's 1777 directory", kUser, user, {kOther, kOther, 01777}, false},
      {"a user's item into root's group-writable directory of one of its groups", kUser, userAndShared,
       {0, kShared, 0775}, true},
      {"the same directory when the user is not in that group", kUser, user, {0, kShared, 0775}, false},
      {"group bits decide for a member, though others may write", kUser, userAndShared, {0, kShared, 0757}, false},
      {"a user unknown to the databases: other bits", 4242, {}, {0, 0, 01777}, true},
      {"a user unknown to the databases, root's 0775 directory", 4242, {}, {0, 0, 0775}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ownerMayPlace(c.itemOwner, c.ownerGroups, c.directory), c.allowed) << c.desc;
  }
}

struct FolderCase {
  const char* desc;
  platform::FileIdentity recorded;
  bool recordIt;
  platform::FileIdentity now;
  bool same;
};

// A folder is known by device, inode and an optional birth time in seconds and nanoseconds. All of
// these must match; a birth time recorded but missing now fails, while one never recorded lets
// device and inode decide.
TEST(RestorePlacement, TheFolderAnItemCameFromIsKnownByDeviceInodeAndBirth) {
  const platform::BirthTime born{1700000000, 123};
  const platform::FileIdentity folder{2049, 131, born};
  const platform::FileIdentity noBirth{2049, 131, std::nullopt};
  const FolderCase cases[] = {
      {"the same folder", folder, true, folder, true},
      {"another folder on the same device", folder, true, {2049, 132, born}, false},
      {"the same inode number on another device", folder, true, {2050, 131, born}, false},
      {"made again at the same path with the same inode number", folder, true, {2049, 131, {{1700000001, 123}}}, false},
      {"born in the same second, another nanosecond", folder, true, {2049, 131, {{1700000000, 124}}}, false},
      {"a birth time recorded, none reported now", folder, true, noBirth, false},
      {"no birth time recorded: device and inode decide", noBirth, true, folder, true},
      {"neither has a birth time", noBirth, true, noBirth, true},
      {"a record of an older version keeps no folder", folder, false, folder, false},
  };
  for (const auto& c : cases) {
    QuarantineMoved entry{"/Library/Caches/a/item", "/Q/1-U-item"};
    // Without recordFolder the entry keeps no folder, as an older version wrote it, and then
    // matches nothing, not even the identical folder.
    if (c.recordIt) recordFolder(entry, c.recorded);
    EXPECT_EQ(recordsFolder(entry), c.recordIt) << c.desc;
    EXPECT_EQ(isFolderItCameFrom(entry, c.now), c.same) << c.desc;
  }
}

// recordFolder fills separate optional fields; a record missing the inode, or only the nanoseconds
// of the birth time, counts as keeping no folder at all.
TEST(RestorePlacement, ARecordWithPartOfTheFolderKeepsNone) {
  QuarantineMoved entry{"/Library/Caches/a/item", "/Q/1-U-item"};
  recordFolder(entry, {2049, 131, {{1700000000, 123}}});
  QuarantineMoved noInode = entry;
  noInode.fromIno.reset();
  QuarantineMoved halfBirth = entry;
  halfBirth.fromBirthNsec.reset();
  // Even the exact identity that was recorded does not match such a partial record.
  for (const auto& partial : {noInode, halfBirth}) {
    EXPECT_FALSE(recordsFolder(partial));
    EXPECT_FALSE(isFolderItCameFrom(partial, {2049, 131, {{1700000000, 123}}}));
  }
}

}  // namespace
}  // namespace vorn::quarantine
