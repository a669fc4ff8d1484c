// "restoreQuarantine" over the real bus: items moved back, the directory removed or its manifest
// rewritten, and nothing ever replaced or reached through a symbolic link.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fs.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

// Parent of the items the tests move back; SetUp creates it, so each restore into it finds its
// parent in place.
const std::string kCache = "/Library/Caches/com.example.app";
// A log file whose name holds a space; SetUp creates its parent, /Library/Logs.
const std::string kLog = "/Library/Logs/Example App.log";
// The reason a restore gives for an item whose original place is already occupied. For example,
// the test below puts a file at kCache + "/b" and expects this text for that path.
const std::string kTaken = "目标已存在，未覆盖";

// `text` with every `from` replaced by `to`.
std::string relocated(std::string text, const std::string& from, const std::string& to) {
  // After each replacement the search resumes past the inserted `to`, so a `to` that contains
  // `from` is not rescanned. For example, replacing "a" with "ab" in "aa" gives "abab" rather than
  // looping.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each test starts with the cache directory and /Library/Logs present, so items whose parents
// should exist have them.
class RestoreQuarantine : public ::testing::Test {
 protected:
  void SetUp() override {
    makeDirectories(kCache);
    makeDirectories("/Library/Logs");
  }

  // Sends the payload naming only the quarantine's directory and returns the reply text, which
  // tests compare whole against restoreReply.
  static std::string restore(const StoredQuarantine& quarantine) {
    return restoreQuarantine(directoryPayload(quarantine.directory()));
  }

  // The manifest text a restore leaves: what `quarantine` had, with `moved` and `failed` replaced.
  static std::string rewritten(const StoredQuarantine& quarantine, const std::vector<std::size_t>& remaining,
                               const std::vector<std::pair<std::string, std::string>>& failed) {
    // Starts from the manifest the quarantine was written with, so every other field stays as
    // written. `remaining` holds indices into the moved list, as the tests pass them. The dumped
    // text is compared byte for byte, so field order and formatting must match what the restore
    // writes.
    Json manifest = quarantine.manifest();
    manifest["moved"] = movedEntries(quarantine, remaining);
    manifest["failed"] = failedEntries(failed);
    return manifest.dump();
  }

  // Reads the manifest as raw text, so comparisons also catch formatting and field order.
  static std::string manifestOf(const StoredQuarantine& quarantine) {
    return readFile(quarantine.directory() + "/manifest.json");
  }
};

TEST_F(RestoreQuarantine, EverythingBackRemovesTheDirectoryWithAllInIt) {
  // Item 0 is a directory's child and item 1 a single file, so both kinds are restored in one
  // call.
  const StoredQuarantine stored{.name = "1718030245-A", .moved = {kCache + "/data", kLog}};
  stored.write();
  // Item 0's stored copy becomes a directory with a nested 0640 file and a 0751 mode, so a restore
  // that copied only the top entry or reset modes would differ at the snapshot check.
  removeAll(stored.itemPath(0));
  writeFile(stored.itemPath(0) + "/sub/cache.db", "cache", 0640);
  ::chmod(stored.itemPath(0).c_str(), 0751);
  // A file the manifest does not list; the directory must still go, stray file and all.
  writeFile(stored.directory() + "/stray", "left behind by someone");
  // Snapshot of the stored tree with its quarantine path rewritten to the original path, so it can
  // be compared with the restored tree.
  const std::string item = relocated(snapshot(stored.itemPath(0)), stored.itemPath(0), kCache + "/data");

  EXPECT_EQ(restore(stored), restoreReply({kCache + "/data", kLog}, {}));
  EXPECT_FALSE(lexists(stored.directory()));
  // Nothing else was in the root, so the root must now be empty.
  EXPECT_EQ(listNames(kQuarantineRoot), std::vector<std::string>{});
  EXPECT_EQ(snapshot(kCache + "/data"), item) << "moved whole, with contents and modes";
  EXPECT_EQ(readFile(kLog), contentOf(kLog));
  EXPECT_EQ(listQuarantines(), R"({"records":[]})");
}

// Failures carried over from the quarantining run keep the directory even when every moved item
// comes back. Only the moved list is emptied, and failed keeps its old entry.
TEST_F(RestoreQuarantine, OldFailuresKeepTheDirectoryWithAnEmptyMovedList) {
  const StoredQuarantine stored{.name = "1718030245-A",
                                .moved = {kCache + "/a", kCache + "/b"},
                                .failed = {{"/etc/hosts", "不在允许的 /Library 子树"}}};
  stored.write();
  EXPECT_EQ(restore(stored), restoreReply({kCache + "/a", kCache + "/b"}, {}));
  EXPECT_EQ(manifestOf(stored), rewritten(stored, {}, stored.failed));
  // The rewritten manifest is owner-only, whatever the restore found.
  EXPECT_EQ(modeOf(stored.directory() + "/manifest.json"), 0600);
  EXPECT_EQ(listNames(stored.directory()), std::vector<std::string>{"manifest.json"});
  EXPECT_EQ(readFile(kCache + "/b"), contentOf(kCache + "/b"));
}

// Three quarantines with ascending createdAt; the listing is expected newest first, and the partly
// restored one must keep its middle place after its counts change.
TEST_F(RestoreQuarantine, APlaceTakenKeepsItsItemInQuarantineAndRetriesKeepOneFailurePerPath) {
  const StoredQuarantine older{.name = "1-OLDER", .createdAt = "2024-01-01T00:00:00Z"};
  const StoredQuarantine stored{.name = "2-PARTIAL",
                                .createdAt = "2024-02-01T00:00:00Z",
                                .moved = {kCache + "/a", kCache + "/b"},
                                .failed = {{"/Library/Caches/other", "路径与 App 名称/bundle id 不匹配"}}};
  const StoredQuarantine newer{.name = "3-NEWER", .createdAt = "2024-03-01T00:00:00Z"};
  for (const auto* quarantine : {&older, &stored, &newer}) quarantine->write();
  // Occupies b's original place before the restore, so b must stay in quarantine and this file
  // must survive unchanged.
  writeFile(kCache + "/b", "new file in the way", 0600);

  EXPECT_EQ(restore(stored), restoreReply({kCache + "/a"}, {{kCache + "/b", kTaken}}));
  EXPECT_EQ(readFile(kCache + "/a"), contentOf(kCache + "/a"));
  EXPECT_EQ(readFile(kCache + "/b"), "new file in the way");
  EXPECT_EQ(modeOf(kCache + "/b"), 0600);
  // Item 1's stored copy still holds b's original content.
  EXPECT_EQ(readFile(stored.itemPath(1)), contentOf(kCache + "/b"));
  auto failures = stored.failed;
  // The new failure goes ahead of the failures already recorded.
  failures.insert(failures.begin(), {kCache + "/b", kTaken});
  EXPECT_EQ(manifestOf(stored), rewritten(stored, {1}, failures));
  // The listing record counts what is left: one moved item and two failures.
  Json shrunk = stored.record();
  shrunk["movedCount"] = 1;
  shrunk["failedCount"] = 2;
  EXPECT_EQ(listQuarantines(), listReply({newer.record(), shrunk, older.record()})) << "same place in the list";

  // Retrying with b still blocked moves nothing. The b failure is replaced rather than added, so
  // the failure list stays at two.
  EXPECT_EQ(restore(stored), restoreReply({}, {{kCache + "/b", kTaken}}));
  EXPECT_EQ(manifestOf(stored), rewritten(stored, {1}, failures)) << "the retry's failure replaces the older one";
  EXPECT_EQ(listQuarantines(), listReply({newer.record(), shrunk, older.record()}));

  // A new reason for the same path takes the old one's place, at the front.
  removeAll(kCache + "/b");
  // Moving the cache directory away removes b's parent, so the move fails with the system's
  // no-such-file text instead of the taken-place reason.
  ASSERT_EQ(::rename(kCache.c_str(), (kCache + ".away").c_str()), 0);
  EXPECT_EQ(restore(stored), restoreReply({}, {{kCache + "/b", "No such file or directory"}}));
  // The same path's entry is overwritten in place at the front with the new reason.
  failures[0] = {kCache + "/b", "No such file or directory"};
  EXPECT_EQ(manifestOf(stored), rewritten(stored, {1}, failures));
  ASSERT_EQ(::rename((kCache + ".away").c_str(), kCache.c_str()), 0);

  // With the place free, b comes back and the moved list empties. The failed list is unchanged, so
  // the directory stays.
  removeAll(kCache + "/b");
  EXPECT_EQ(restore(stored), restoreReply({kCache + "/b"}, {}));
  EXPECT_EQ(manifestOf(stored), rewritten(stored, {}, failures));
  EXPECT_EQ(readFile(kCache + "/b"), contentOf(kCache + "/b"));
}

TEST_F(RestoreQuarantine, FailedMovesGiveTheSystemsTextAndTouchNothingOutside) {
  // Content outside /Library that no restore may touch, checked through the /srv snapshot.
  writeFile("/srv/outside/keep", "keep");
  makeDirectories("/Library/Caches/com.example.app.linked");
  // Index 0 succeeds. Index 1's parent is missing, index 2 is removed from the quarantine below,
  // index 3's parent becomes a link, and index 4's place is taken by a dangling link.
  const StoredQuarantine stored{.name = "1-FAILS",
                                .moved = {
                                    kCache + "/restored",
                                    "/Library/Caches/com.example.app.gone/item",
                                    kCache + "/missing-from-quarantine",
                                    "/Library/Caches/com.example.app.linked/item",
                                    kCache + "/dangling",
                                }};
  stored.write();
  removeAll(stored.itemPath(2));
  // The former folder is swapped for a link to the outside before the restore.
  removeAll("/Library/Caches/com.example.app.linked");
  // The parent is now a link to /srv/outside. The expected reply shows the restore refuses to go
  // through it, reporting the system's too-many-links text, and leaves /srv unchanged.
  ASSERT_EQ(::symlink("/srv/outside", "/Library/Caches/com.example.app.linked"), 0);
  // A link that points nowhere exists to no stat, but it still takes the place.
  ASSERT_EQ(::symlink("/srv/nowhere", (kCache + "/dangling").c_str()), 0);
  // Snapshot of everything under /srv before the restore, compared afterwards.
  const std::string outside = snapshot("/srv");

  EXPECT_EQ(restore(stored), restoreReply({kCache + "/restored"},
                                          {{"/Library/Caches/com.example.app.gone/item", "No such file or directory"},
                                           {kCache + "/missing-from-quarantine", "No such file or directory"},
                                           {"/Library/Caches/com.example.app.linked/item",
                                            "Too many levels of symbolic links"},
                                           {kCache + "/dangling", kTaken}}));
  EXPECT_EQ(snapshot("/srv"), outside);
  EXPECT_FALSE(lexists("/Library/Caches/com.example.app.gone")) << "a missing parent is not created";
  EXPECT_TRUE(isSymlink(kCache + "/dangling"));
  // Every failed entry stays in moved, including index 2, whose stored copy is gone.
  EXPECT_EQ(manifestOf(stored),
            rewritten(stored, {1, 2, 3, 4},
                      {{"/Library/Caches/com.example.app.gone/item", "No such file or directory"},
                       {kCache + "/missing-from-quarantine", "No such file or directory"},
                       {"/Library/Caches/com.example.app.linked/item", "Too many levels of symbolic links"},
                       {kCache + "/dangling", kTaken}}));
  // Indices 1, 3 and 4 still hold their original content in quarantine; index 2 is skipped because
  // its copy was removed.
  for (std::size_t i : {1, 3, 4}) EXPECT_EQ(readFile(stored.itemPath(i)), contentOf(stored.moved[i])) << i;
}

// The manifest is swapped for one with an old schema string, an extra field and mode 0644. The
// rewrite is expected to match rewritten() built from the original manifest, so the schema is
// restored, the extra field dropped, and the mode set to 0600.
TEST_F(RestoreQuarantine, ARewriteCarriesTheSchemaConstantAndTheOwnerOnlyMode) {
  const StoredQuarantine stored{.name = "1-OTHER", .moved = {kCache + "/a"}};
  stored.write();
  Json manifest = stored.manifest();
  manifest["schema"] = "vorn.quarantine_manifest.v0";
  manifest["extra"] = "dropped by the rewrite";
  writeFile(stored.directory() + "/manifest.json", manifest.dump(), 0644);
  writeFile(kCache + "/a", "in the way");
  EXPECT_EQ(restore(stored), restoreReply({}, {{kCache + "/a", kTaken}}));
  EXPECT_EQ(manifestOf(stored), rewritten(stored, {0}, {{kCache + "/a", kTaken}}));
  EXPECT_EQ(modeOf(stored.directory() + "/manifest.json"), 0600);
  // The manifest and the one unrestored item only; any leftover temporary file would make a third
  // name.
  EXPECT_EQ(listNames(stored.directory()).size(), 2u) << "no temporary file is left";
}

// A manifest with nothing moved and nothing failed removes its directory, but the quarantine root
// itself remains.
TEST_F(RestoreQuarantine, AnEmptyManifestRemovesItsDirectory) {
  const StoredQuarantine stored{.name = "1-EMPTY"};
  stored.write();
  EXPECT_EQ(restore(stored), restoreReply({}, {}));
  EXPECT_FALSE(lexists(stored.directory()));
  EXPECT_TRUE(isDirectory(kQuarantineRoot));
}

// Round trip through a real quarantining run. The restore must give back both trees exactly as
// snapshotted.
TEST_F(RestoreQuarantine, WhatARunQuarantinedComesBackWhole) {
  installLaunchctl();
  installCodesign({});
  writeFile(kCache + "/data/cache.db", "cache", 0640);
  writeFile(kLog, "log");
  Request request;
  request.paths = {kCache, kLog};
  const std::string before = snapshot("/Library/Caches") + snapshot("/Library/Logs");
  auto run = quarantine(request);
  ASSERT_EQ(run.json["moved"].size(), 2u) << run.text;
  EXPECT_EQ(restoreQuarantine(directoryPayload(run.quarantine)), restoreReply({kCache, kLog}, {}));
  EXPECT_EQ(snapshot("/Library/Caches") + snapshot("/Library/Logs"), before);
  EXPECT_FALSE(lexists(run.quarantine));
  // Once the directory is gone, a second restore finds no manifest and is refused.
  EXPECT_EQ(restoreQuarantine(directoryPayload(run.quarantine)), restoreRefusal("manifest 缺失或损坏"));
}

}  // namespace
}  // namespace vorn::test
