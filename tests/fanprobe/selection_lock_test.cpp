// Two probes at once, in two processes, on one driver whose key selection both share: with the
// lock file every fanprobe takes, each reads the keys it asked for. The driver here makes the two
// interleave wherever they can: after writing "key_at_index" it waits for the other process to
// write its own index before it answers, so without a lock every read would see the other's key.

#include "fanprobe/selection_lock.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_applesmc_attributes.h"
#include "fanprobe/applesmc_client.h"
#include "fanprobe/smc.h"

namespace fanprobe {
namespace {

namespace fs = std::filesystem;
using testing::FakeAppleSmcAttributes;
using testing::FakeDriverKey;

// The driver's one selection, in memory both processes share.
struct SharedSelection {
  std::atomic<std::uint32_t> selected{0};
  std::atomic<std::uint32_t> writes{0};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

class InterleavingDriver final : public FakeAppleSmcAttributes {
 public:
  InterleavingDriver(SharedSelection& shared, SelectionLock* lock) : shared_(shared), lock_(lock) {}

  std::optional<std::string> read(std::string_view name) override {
    selected = shared_.selected.load();
    return FakeAppleSmcAttributes::read(name);
  }

  bool write(std::string_view name, std::string_view text) override {
    if (!FakeAppleSmcAttributes::write(name, text)) return false;
    shared_.selected.store(selected);
    const std::uint32_t mine = shared_.writes.fetch_add(1) + 1;
    // Give the other process every chance to select its own key before this one reads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (shared_.writes.load() == mine && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  bool lockSelection() override {
    if (lock_ != nullptr && !lock_->lock()) return false;
    return FakeAppleSmcAttributes::lockSelection();
  }

  void unlockSelection() override {
    FakeAppleSmcAttributes::unlockSelection();
    if (lock_ != nullptr) lock_->unlock();
  }

 private:
  SharedSelection& shared_;
  SelectionLock* lock_;
};

std::vector<FakeDriverKey> table() {
  std::vector<FakeDriverKey> keys;
  for (char group = 'A'; group <= 'P'; ++group) {
    keys.push_back({std::string("T") + group + "0P", "sp78", std::string{group, '\x40'}});
  }
  return keys;
}

class SelectionLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fanprobe-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    lockPath_ = (directory_ / "fanprobe-applesmc.lock").string();
  }
  void TearDown() override { fs::remove_all(directory_); }

  // Reads `key` `times` times on the shared driver, the lock taken or not; the exit status is
  // the number of reads that did not answer that key's value.
  [[noreturn]] void probe(SharedSelection& shared, bool locking, const std::string& key, int times) {
    SelectionLock lock(lockPath_);  // made in this process: its own open file, its own lock
    InterleavingDriver driver(shared, locking ? &lock : nullptr);
    driver.keys = table();
    AppleSmcClient client(driver);
    Smc smc(client);
    smc.open();
    const auto& entry = *std::find_if(driver.keys.begin(), driver.keys.end(),
                                      [&](const FakeDriverKey& k) { return k.name == key; });
    const std::vector<std::uint8_t> expected(entry.data.begin(), entry.data.end());
    int wrong = 0;
    for (int i = 0; i < times; ++i) {
      if (smc.readKey(key) != expected) ++wrong;
    }
    ::_exit(wrong);
  }

  // Runs two probes at once and answers how many of their reads went wrong.
  int twoProbes(bool locking) {
    void* memory = ::mmap(nullptr, sizeof(SharedSelection), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(memory, MAP_FAILED);
    if (memory == MAP_FAILED) return -1;
    auto* shared = new (memory) SharedSelection;
    const char* keys[] = {"TB0P", "TO0P"};
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      children[i] = ::fork();
      if (children[i] == 0) probe(*shared, locking, keys[i], 6);
    }
    int wrong = 0;
    for (const pid_t child : children) {
      int status = 0;
      EXPECT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status));
      wrong += WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    ::munmap(memory, sizeof(SharedSelection));
    return wrong;
  }

  fs::path directory_;
  std::string lockPath_;
};

TEST_F(SelectionLockTest, TwoProbesAtOnceEachReadTheirOwnKeys) {
  EXPECT_GT(twoProbes(false), 0) << "without the lock, the driver must make the probes read each other's keys";
  EXPECT_EQ(twoProbes(true), 0) << "with the lock, every read answers the key asked for";
  struct stat info {};
  ASSERT_EQ(::lstat(lockPath_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

struct SquatterCase {
  const char* desc;
  void (*place)(const std::string& path, const fs::path& directory);
};

TEST_F(SelectionLockTest, WhatElseStandsAtThePathIsReplacedNeverUsed) {
  const SquatterCase cases[] = {
      {"a symbolic link, whose target stays untouched",
       [](const std::string& path, const fs::path& directory) {
         std::ofstream(directory / "target") << "target";
         fs::create_symlink(directory / "target", path);
       }},
      {"a file others may open",
       [](const std::string& path, const fs::path&) {
         std::ofstream(path) << "x";
         fs::permissions(path, fs::perms(0644));
       }},
      {"a file with a second link", [](const std::string& path, const fs::path& directory) {
         std::ofstream(path) << "x";
         fs::permissions(path, fs::perms(0600));
         fs::create_hard_link(path, directory / "second");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    fs::remove_all(directory_);
    fs::create_directory(directory_);
    c.place(lockPath_, directory_);
    SelectionLock lock(lockPath_);
    ASSERT_TRUE(lock.lock());
    lock.unlock();
    struct stat info {};
    ASSERT_EQ(::lstat(lockPath_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_nlink, 1u);
    if (fs::exists(directory_ / "target")) {
      std::ifstream in(directory_ / "target");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "target");
    }
  }
  EXPECT_FALSE(SelectionLock((directory_ / "missing" / "lock").string()).lock()) << "no directory, no lock";
}

}  // namespace
}  // namespace fanprobe
