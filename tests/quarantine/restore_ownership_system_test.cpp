// "restoreQuarantine" puts an item back only where its owner could have put it, and a manifest
// that restores keep rewriting stays as small as its items make it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  bool restored;
};

TEST(RestoreOwnership, AnItemGoesBackOnlyWhereItsOwnerCouldHavePutIt) {
  addUser("vornsecond", kSecondUid);
  addGroup("vornshared", kSharedGid, "nobody");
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
    SCOPED_TRACE(c.desc);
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

    if (c.restored) {
      EXPECT_EQ(restoreQuarantine(directoryPayload(stored.directory())), restoreReply({from}, {}));
      EXPECT_FALSE(lexists(stored.directory()));
      EXPECT_EQ(ownerOf(from), c.itemOwner);
    } else {
      EXPECT_EQ(restoreQuarantine(directoryPayload(stored.directory())), restoreReply({}, {{from, kNotOwners}}));
      EXPECT_FALSE(lexists(from));
      EXPECT_EQ(snapshot(item), before) << "the item stays in the quarantine as it was";
      Json manifest = stored.manifest();
      manifest["failed"] = failedEntries({{from, kNotOwners}});
      EXPECT_EQ(readFile(stored.directory() + "/manifest.json"), manifest.dump());
    }
  }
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

  auto quarantineAsUser = [](const std::string& path) {
    Request request;
    request.paths = {path};
    request.bundleId = "com.victim";
    request.appName = "Victim";
    const std::string reply = callAsOtherUser("quarantineSystemLeftovers", request.payload());
    const Json json = Json::parse(reply.substr(reply.find('{')), nullptr, false);
    EXPECT_EQ(json.value("moved", Json::array()).size(), 1u) << reply;
    return json.value("quarantine", std::string());
  };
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
