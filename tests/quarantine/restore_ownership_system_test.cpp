// "restoreQuarantine" undoes a quarantine: root's restores put every item back, anyone else's put
// an item back into the folder it was taken from, or else only where its owner could have put it;
// and a manifest that restores keep rewriting stays as small as its items make it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs.h"
#include "other_user.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

const std::string kPlace = "/Library/Caches/com.example.app/place";
const std::string kNotOwners = "目标目录不属于该项目的所有者";
constexpr unsigned kSecondUid = 4243;
constexpr unsigned kSharedGid = 4300;

unsigned ownerOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : ~0u;
}

struct PlacementCase {
  const char* desc;
  unsigned itemOwner;
  bool itemIsLink;
  unsigned directoryOwner;
  unsigned directoryGroup;
  mode_t directoryMode;
  bool restoredForUser;
};

// Restores `directory` as root, or as the granted user, and answers the reply.
std::string restoreAs(bool root, const std::string& directory) {
  if (root) return restoreQuarantine(directoryPayload(directory));
  const std::string reply = callAsOtherUser("restoreQuarantine", directoryPayload(directory));
  EXPECT_EQ(reply.substr(0, 3), "ok ") << reply;
  return reply.substr(std::min<std::size_t>(reply.size(), 3));
}

// Manifests that keep no folder (as older versions wrote them, and as these are written): root
// puts every item back; a user only where the item's owner could have put it.
TEST(RestoreOwnership, WithoutTheFolderAUserPutsAnItemBackOnlyWhereItsOwnerCouldHavePutIt) {
  addUser("vornsecond", kSecondUid);
  addGroup("vornshared", kSharedGid, "nobody");
  writePolkitRules(polkitRule("ai.vorn.helper.quarantine", "YES"));
  const PlacementCase cases[] = {
      {"root's item into root's 0755 directory", 0, false, 0, 0, 0755, true},
      {"root's item into a user's directory", 0, false, kOtherUid, kOtherUid, 0755, false},
      {"a user's item into root's 0755 directory", kOtherUid, false, 0, 0, 0755, false},
      {"a user's link to /etc/shadow into root's 0755 directory", kOtherUid, true, 0, 0, 0755, false},
      {"a user's item into root's 1777 directory", kOtherUid, false, 0, 0, 01777, true},
      {"a user's item into the user's directory", kOtherUid, false, kOtherUid, kOtherUid, 0755, true},
      {"a user's item into root's 0775 directory of a group the user is in", kOtherUid, false, 0, kSharedGid, 0775,
       true},
      {"a user's item into another user's 1777 directory", kOtherUid, false, kSecondUid, kSecondUid, 01777, false},
  };
  for (const auto& c : cases) {
    for (const bool root : {false, true}) {
      SCOPED_TRACE(std::string(c.desc) + (root ? ", restored by root" : ", restored by the user"));
      removeAll(kQuarantineRoot);
      removeAll(kPlace);
      const std::string from = kPlace + "/item";
      const StoredQuarantine stored{.name = "1-OWNED", .moved = {from}};
      stored.write();
      const std::string item = stored.itemPath(0);
      if (c.itemIsLink) {
        removeAll(item);
        ASSERT_EQ(::symlink("/etc/shadow", item.c_str()), 0);
      }
      ASSERT_EQ(::lchown(item.c_str(), c.itemOwner, c.itemOwner), 0);
      makeDirectories(kPlace);
      ASSERT_EQ(::chown(kPlace.c_str(), c.directoryOwner, c.directoryGroup), 0);
      ASSERT_EQ(::chmod(kPlace.c_str(), c.directoryMode), 0);
      const std::string before = snapshot(item);

      if (root || c.restoredForUser) {
        EXPECT_EQ(restoreAs(root, stored.directory()), restoreReply({from}, {}));
        EXPECT_FALSE(lexists(stored.directory()));
        EXPECT_EQ(ownerOf(from), c.itemOwner);
      } else {
        EXPECT_EQ(restoreAs(root, stored.directory()), restoreReply({}, {{from, kNotOwners}}));
        EXPECT_FALSE(lexists(from));
        EXPECT_EQ(snapshot(item), before) << "the item stays in the quarantine as it was";
        Json manifest = stored.manifest();
        manifest["failed"] = failedEntries({{from, kNotOwners}});
        EXPECT_EQ(readFile(stored.directory() + "/manifest.json"), manifest.dump());
      }
    }
  }
}

enum class Folder { Same, Replaced, Recreated };

struct UndoCase {
  bool root;
  Folder folder;
  unsigned itemOwner;
  bool keepsFolder;
};

// The undo: a run takes an item out of root's 0755 folder (an installer's cache handed to the
// user, or root's own), then the folder stays, is replaced by another or made again at its path,
// and the quarantine is restored. Root's restore puts it back; a user's when the folder is the
// one the run took it from (which only a manifest that keeps the folder can tell), or when the
// item's owner could have put it there.
TEST(RestoreOwnership, AnUndoPutsBackWhatTheRunTookFromTheSameFolder) {
  writePolkitRules(polkitRule("ai.vorn.helper.quarantine", "YES"));
  const std::string folder = "/Library/Caches/com.example.app";
  const std::string from = folder + "/cache.db";
  std::vector<UndoCase> cases;
  for (const bool root : {true, false}) {
    for (const Folder change : {Folder::Same, Folder::Replaced, Folder::Recreated}) {
      for (const unsigned owner : {0u, kOtherUid}) {
        for (const bool keeps : {true, false}) cases.push_back({root, change, owner, keeps});
      }
    }
  }
  for (const auto& c : cases) {
    const char* changes[] = {"the same folder", "the folder replaced by another", "the folder made again"};
    SCOPED_TRACE(std::string(c.root ? "root" : "a user") + " restores " + (c.itemOwner == 0 ? "root's" : "a user's") +
                 " item into " + changes[static_cast<int>(c.folder)] +
                 (c.keepsFolder ? ", the manifest keeps the folder" : ", the manifest keeps no folder"));
    removeAll(kQuarantineRoot);
    removeAll(folder);
    removeAll(folder + ".old");
    makeDirectories(folder);
    writeFile(from, "cached", 0644);
    ASSERT_EQ(::chown(from.c_str(), c.itemOwner, c.itemOwner), 0);
    Request request;
    request.paths = {from};
    const Reply run = quarantine(request);
    const std::string to = destinationOf(run, from);
    ASSERT_FALSE(to.empty()) << run.text;
    const std::string manifestPath = run.quarantine + "/manifest.json";
    Json manifest = Json::parse(readFile(manifestPath));
    Json taken = {{"from", from}, {"to", to}};
    taken.update(folderMembers(from));
    ASSERT_EQ(manifest["moved"], Json::array({taken})) << "the run keeps the folder it took the item from";
    if (!c.keepsFolder) {
      for (const char* member : {"fromDev", "fromIno", "fromBirthSec", "fromBirthNsec"}) {
        manifest["moved"][0].erase(member);
      }
      writeFile(manifestPath, manifest.dump(), 0600);
    }
    switch (c.folder) {
      case Folder::Same:
        break;
      case Folder::Replaced:
        makeDirectories(folder + ".new");
        ASSERT_EQ(::rename(folder.c_str(), (folder + ".old").c_str()), 0);
        ASSERT_EQ(::rename((folder + ".new").c_str(), folder.c_str()), 0);
        break;
      case Folder::Recreated:
        removeAll(folder);
        makeDirectories(folder);
        break;
    }
    ASSERT_EQ(modeOf(folder), 0755);
    ASSERT_EQ(ownerOf(folder), 0u);

    const bool restored = c.root || c.itemOwner == 0 || (c.folder == Folder::Same && c.keepsFolder);
    if (restored) {
      EXPECT_EQ(restoreAs(c.root, run.quarantine), restoreReply({from}, {}));
      EXPECT_EQ(readFile(from), "cached");
      EXPECT_EQ(ownerOf(from), c.itemOwner);
      EXPECT_FALSE(lexists(run.quarantine));
    } else {
      EXPECT_EQ(restoreAs(c.root, run.quarantine), restoreReply({}, {{from, kNotOwners}}));
      EXPECT_FALSE(lexists(from));
      EXPECT_EQ(readFile(to), "cached");
      manifest["failed"] = failedEntries({{from, kNotOwners}});
      EXPECT_EQ(readFile(manifestPath), manifest.dump()) << "the folder's members are written back as they were";
    }
  }
}

// Quarantines the victim's `path` as the granted user; answers the quarantine made.
std::string quarantineAsUser(const std::string& path) {
  Request request;
  request.paths = {path};
  request.bundleId = "com.victim";
  request.appName = "Victim";
  const std::string reply = callAsOtherUser("quarantineSystemLeftovers", request.payload());
  const Json json = Json::parse(reply.substr(reply.find('{')), nullptr, false);
  EXPECT_EQ(json.value("moved", Json::array()).size(), 1u) << reply;
  return json.value("quarantine", std::string());
}

// The attack the rule closes: with the bit that lets anyone add to /Library/Caches, a user
// quarantines root's file from a private folder, then the folder, makes a folder of her own at
// its path and restores the file into it.
TEST(RestoreOwnership, AUserCannotMoveRootsFileIntoAFolderOfHerOwn) {
  writePolkitRules(polkitRule("ai.vorn.helper.quarantine", "YES"));
  makeDirectories("/Library/Caches");
  ASSERT_EQ(::chmod("/Library/Caches", 01777), 0);
  const std::string folder = "/Library/Caches/com.victim";
  makeDirectories(folder, 0700);
  writeFile(folder + "/token", "secret", 0600);

  const std::string first = quarantineAsUser(folder + "/token");
  const std::string second = quarantineAsUser(folder);
  ASSERT_FALSE(lexists(folder));
  ASSERT_EQ(runAsOtherUser({"/bin/mkdir", "-m", "0777", folder}).status, 0);

  EXPECT_EQ(callAsOtherUser("restoreQuarantine", directoryPayload(first)),
            "ok " + restoreReply({}, {{folder + "/token", kNotOwners}}));
  EXPECT_EQ(listNames(folder), std::vector<std::string>{});
  EXPECT_EQ(ownerOf(folder), kOtherUid);
  EXPECT_TRUE(lexists(second));
  bool kept = false;
  for (const auto& name : listNames(first)) kept = kept || name.ends_with("-token");
  EXPECT_TRUE(kept) << "root's file stays in the quarantine";
}

// The other way round: she moves root's folder away, makes her own at its path, quarantines her
// file from it, then brings root's folder back and restores her file, which would then sit in
// root's 0755 folder. It is not the folder her file was taken from, and not one she could have
// put it in.
TEST(RestoreOwnership, AUserCannotMoveHerFileIntoRootsFolder) {
  writePolkitRules(polkitRule("ai.vorn.helper.quarantine", "YES"));
  makeDirectories("/Library/Caches");
  ASSERT_EQ(::chmod("/Library/Caches", 01777), 0);
  const std::string folder = "/Library/Caches/com.victim";
  makeDirectories(folder, 0755);

  const std::string rootsFolder = quarantineAsUser(folder);
  ASSERT_EQ(runAsOtherUser({"/bin/mkdir", "-m", "0755", folder}).status, 0);
  ASSERT_EQ(runAsOtherUser({"/bin/sh", "-c", "echo planted > " + folder + "/planted"}).status, 0);
  const std::string planted = quarantineAsUser(folder + "/planted");
  ASSERT_EQ(runAsOtherUser({"/bin/rmdir", folder}).status, 0);
  EXPECT_EQ(callAsOtherUser("restoreQuarantine", directoryPayload(rootsFolder)), "ok " + restoreReply({folder}, {}));
  ASSERT_EQ(ownerOf(folder), 0u);

  EXPECT_EQ(callAsOtherUser("restoreQuarantine", directoryPayload(planted)),
            "ok " + restoreReply({}, {{folder + "/planted", kNotOwners}}));
  EXPECT_EQ(listNames(folder), std::vector<std::string>{});
  bool kept = false;
  for (const auto& name : listNames(planted)) kept = kept || name.ends_with("-planted");
  EXPECT_TRUE(kept) << "her file stays in the quarantine";
}

TEST(RestoreOwnership, RetriedRestoresLeaveTheManifestAsTheFirstLeftIt) {
  StoredQuarantine stored{.name = "1-MANY"};
  for (int i = 0; i < 300; ++i) stored.moved.push_back("/Library/Caches/com.example.gone/item" + std::to_string(i));
  stored.failed = {{"/etc/hosts", "不在允许的 /Library 子树"}};
  stored.write();

  restoreQuarantine(directoryPayload(stored.directory()));
  const std::string afterFirst = readFile(stored.directory() + "/manifest.json");
  EXPECT_EQ(Json::parse(afterFirst)["failed"].size(), 301u);
  for (int retry = 0; retry < 10; ++retry) restoreQuarantine(directoryPayload(stored.directory()));
  EXPECT_EQ(readFile(stored.directory() + "/manifest.json"), afterFirst);

  // Once the parent is back, every item comes back.
  makeDirectories("/Library/Caches/com.example.gone");
  const std::string reply = restoreQuarantine(directoryPayload(stored.directory()));
  EXPECT_EQ(Json::parse(reply)["restored"].size(), 300u);
  EXPECT_EQ(Json::parse(readFile(stored.directory() + "/manifest.json"))["moved"], Json::array());
}

}  // namespace
}  // namespace vorn::test
