// "deleteQuarantine" over the real bus: the whole tree goes, links are removed as themselves, and
// a link swapped in while the removal runs is never followed.

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "bus_client.h"
#include "fs.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

const std::string kCache = "/Library/Caches/com.example.app";
// Delete's answer whenever the path is not a directory under the root, including a second delete
// of the same directory.
const std::string kNoDirectory = "隔离目录不存在";

TEST(DeleteQuarantine, RemovesEverythingOnceAndLinksOnlyAsThemselves) {
  writeFile("/srv/outside/keep", "keep");
  const StoredQuarantine stored{.name = "1718030245-A", .moved = {kCache + "/a", kCache + "/b"}};
  stored.write();
  removeAll(stored.itemPath(1));
  // Replaces the second item with a nested tree whose deepest file is read-only, so the removal
  // must get through several levels whatever the file mode.
  writeFile(stored.itemPath(1) + "/deep/er/file", "x", 0400);
  // A link to a directory outside, deep inside an item, and a link to a file outside, at the top;
  // only the links themselves may go, which the unchanged /srv snapshot confirms.
  ASSERT_EQ(::symlink("/srv/outside", (stored.itemPath(1) + "/deep/link").c_str()), 0);
  ASSERT_EQ(::symlink("/srv/outside/keep", (stored.directory() + "/file-link").c_str()), 0);
  const StoredQuarantine other{.name = "1718030246-B", .moved = {kCache + "/c"}};
  other.write();
  const std::string outside = snapshot("/srv");

  EXPECT_EQ(deleteQuarantine(directoryPayload(stored.directory())), deleteReply(true));
  EXPECT_FALSE(lexists(stored.directory()));
  EXPECT_EQ(snapshot("/srv"), outside);
  EXPECT_EQ(listQuarantines(), listReply({other.record()}));
  EXPECT_EQ(restoreQuarantine(directoryPayload(stored.directory())),
            restoreRefusal("manifest 缺失或损坏"));

  // A second delete is refused, and the other quarantine's item still holds its original content.
  EXPECT_EQ(deleteQuarantine(directoryPayload(stored.directory())), deleteReply(false, kNoDirectory));
  EXPECT_EQ(readFile(other.itemPath(0)), contentOf(kCache + "/c"));
}

TEST(DeleteQuarantine, NeedsNoReadableManifest) {
  const std::string bare = kQuarantineRoot + "/1-BARE";
  // One name starts with a dot and one manifest does not parse; the listing shows neither, yet
  // delete removes both.
  const std::string damaged = kQuarantineRoot + "/.2-DAMAGED";
  makeDirectories(bare, 0700);
  writeFile(damaged + "/manifest.json", "{\"schema\":", 0600);
  writeFile(damaged + "/item", "item");
  EXPECT_EQ(listQuarantines(), R"({"records":[]})");
  EXPECT_EQ(deleteQuarantine(directoryPayload(bare)), deleteReply(true));
  EXPECT_EQ(deleteQuarantine(directoryPayload(damaged)), deleteReply(true));
  EXPECT_EQ(listNames(kQuarantineRoot), std::vector<std::string>{});
}

TEST(DeleteQuarantine, WhatIsNoDirectoryUnderTheRootIsLeftAlone) {
  const StoredQuarantine target{.name = "1-TARGET", .moved = {kCache + "/a"}};
  target.write();
  makeDirectories("/srv/elsewhere");
  writeFile("/srv/elsewhere/keep", "keep");
  writeFile(kQuarantineRoot + "/a-file", "file");
  ASSERT_EQ(::symlink("/srv/elsewhere", (kQuarantineRoot + "/link-elsewhere").c_str()), 0);
  ASSERT_EQ(::symlink(target.directory().c_str(), (kQuarantineRoot + "/link-to-a-quarantine").c_str()), 0);
  ASSERT_EQ(::symlink("/srv/nowhere", (kQuarantineRoot + "/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((kQuarantineRoot + "/a-fifo").c_str(), 0600), 0);
  const std::string before = snapshot(kQuarantineRoot) + snapshot("/srv");
  // A file, links to a directory outside and to a quarantine, a dangling link, a FIFO and nothing
  // at all: none is a directory, so each is refused and neither tree changes.
  for (const char* name : {"a-file", "link-elsewhere", "link-to-a-quarantine", "dangling", "a-fifo", "missing"}) {
    EXPECT_EQ(deleteQuarantine(directoryPayload(kQuarantineRoot + "/" + name)), deleteReply(false, kNoDirectory))
        << name;
  }
  EXPECT_EQ(snapshot(kQuarantineRoot) + snapshot("/srv"), before);
}

TEST(DeleteQuarantine, AFailedRemovalAnswersTheSystemsText) {
  const StoredQuarantine stored{.name = "1-MOUNTED", .moved = {kCache + "/a"}};
  stored.write();
  const std::string mountPoint = stored.directory() + "/mounted";
  makeDirectories(mountPoint, 0700);
  // A tmpfs mounted inside the quarantine makes removing its mount point fail with EBUSY, whose
  // system text becomes the reply's error.
  ASSERT_EQ(::mount("vorn-test", mountPoint.c_str(), "tmpfs", 0, nullptr), 0);
  writeFile(mountPoint + "/inside", "inside");

  EXPECT_EQ(deleteQuarantine(directoryPayload(stored.directory())),
            deleteReply(false, "Device or resource busy"));
  EXPECT_TRUE(isDirectory(mountPoint)) << "a mount point cannot be removed";
  ::umount(mountPoint.c_str());
  // Once the mount is gone, the same request removes the whole directory.
  EXPECT_EQ(deleteQuarantine(directoryPayload(stored.directory())), deleteReply(true));
  EXPECT_FALSE(lexists(stored.directory()));
}

// Keeps turning `directory`/victim into a link to `target` and back until told to stop; counts
// the swaps.
class Swapper {
 public:
  // Members are built in declaration order and thread_ is declared last, so the strings run reads
  // are ready before the thread starts.
  Swapper(const std::string& directory, const std::string& target)
      : victim_(directory + "/victim"), aside_(directory + "/victim-aside"), target_(target),
        thread_([this] { run(); }) {}
  // Joins the thread, so it never outlives the strings it uses.
  ~Swapper() { stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  // stop_ is atomic so run sees it; swaps_ is read only after the join, so a plain int is enough.
  int stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return swaps_;
  }

 private:
  void run() {
    while (!stop_) {
      // The rename fails while victim_ is missing, for example once the removal has taken it, and
      // the loop then simply tries again.
      if (::rename(victim_.c_str(), aside_.c_str()) != 0) {
        std::this_thread::yield();
        continue;
      }
      // While the real directory sits aside, victim_ is a link to target_; the yield leaves it
      // there long enough for the removal to meet it.
      if (::symlink(target_.c_str(), victim_.c_str()) == 0) ++swaps_;
      std::this_thread::yield();
      ::unlink(victim_.c_str());
      ::rename(aside_.c_str(), victim_.c_str());
    }
  }

  std::string victim_, aside_, target_;
  std::atomic<bool> stop_{false};
  // Written only by the swapper thread.
  int swaps_ = 0;
  std::thread thread_;
};

TEST(DeleteQuarantine, ALinkSwappedInWhileTheRemovalRunsIsNeverFollowed) {
  // Many rounds, because any single removal may miss the short window in which the link is in
  // place.
  constexpr int kRounds = 300;
  const std::string canary = "/srv/canary";
  // Twenty files under the link's target; a removal that followed the link would change this
  // snapshot.
  for (int i = 0; i < 20; ++i) writeFile(canary + "/sub/file" + std::to_string(i), "canary " + std::to_string(i));
  const std::string intact = snapshot(canary);

  BusClient client;
  int swaps = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string directory = kQuarantineRoot + "/race-" + std::to_string(round);
    for (int i = 0; i < 60; ++i) {
      writeFile(directory + "/item" + std::to_string(i % 6) + "/file" + std::to_string(i), "x");
    }
    for (int i = 0; i < 20; ++i) writeFile(directory + "/victim/sub/file" + std::to_string(i), "x");

    Swapper swapper(directory, canary);
    auto outcome = client.perform("deleteQuarantine", directoryPayload(directory));
    // stop is called only after the reply arrives, so the swaps cover the whole removal.
    swaps += swapper.stop();

    ASSERT_TRUE(outcome.ok) << outcome.errorName << ": " << outcome.text;
    // The swapper may put a directory back where the removal has already been, which makes the
    // removal fail; it may never make it reach the canary.
    const Json reply = Json::parse(outcome.text, nullptr, false);
    ASSERT_TRUE(reply.is_object() && reply.contains("deleted")) << outcome.text;
    if (reply["deleted"] == true) {
      EXPECT_EQ(outcome.text, deleteReply(true));
      EXPECT_FALSE(lexists(directory)) << round;
    } else {
      // A failed removal must answer exactly two members, deleted and an error string.
      EXPECT_TRUE(reply.size() == 2 && reply["error"].is_string()) << outcome.text;
    }
    // An ASSERT, so the first round that reaches the canary ends the test.
    ASSERT_EQ(snapshot(canary), intact) << "round " << round << ": " << outcome.text;
    removeAll(directory);
  }
  // More swaps than rounds shows the link really was in place while removals ran; with too few,
  // the rounds above would show nothing.
  EXPECT_GT(swaps, kRounds) << "the link was swapped in while removals ran";
}

}  // namespace
}  // namespace vorn::test
