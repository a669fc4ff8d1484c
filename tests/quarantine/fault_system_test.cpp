// The daemon killed at random moments while it quarantines 200 files or restores them: nothing
// is ever lost or duplicated, no manifest is ever half written, every quarantined file is listed
// by a manifest that brings it back, and the bus starts the daemon again for the next call.

#include <signal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <set>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bus_client.h"
#include "daemon_process.h"
#include "fs.h"
#include "quarantine/manifest.h"
#include "quarantine_call.h"
#include "sandbox.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

constexpr int kFiles = 200;
constexpr int kRounds = 200;
const std::string kCaches = "/Library/Caches/com.example.faulty";
// One more item, whose place is taken again before a restore: its failure makes the restore
// rewrite the manifest at the end.
const std::string kBlocked = "blocked";

std::string fileName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "f%03d", i);
  return name;
}

std::string contentFor(const std::string& name) {
  std::string content;
  for (int line = 0; line < 40; ++line) content += name + " line " + std::to_string(line) + "\n";
  return content;
}

Request faultyRequest(bool withBlocked) {
  Request request;
  for (int i = 0; i < kFiles; ++i) request.paths.push_back(kCaches + "/" + fileName(i));
  if (withBlocked) request.paths.push_back(kCaches + "/" + kBlocked);
  request.bundleId = "com.example.faulty";
  request.appName = "Faulty";
  request.appPath = "";
  return request;
}

// Items are named "<36-character UUID>-<former name>".
bool isItemName(const std::string& name) { return name.size() > 37 && name[36] == '-'; }

// Where each file stands now: its former place or items inside quarantine directories.
std::map<std::string, std::vector<std::string>> placesOfFiles() {
  std::map<std::string, std::vector<std::string>> places;
  for (const auto& name : listNames(kCaches)) places[name].push_back(kCaches + "/" + name);
  places.erase(kBlocked);
  for (const auto& directory : listNames(kQuarantineRoot)) {
    for (const auto& item : listNames(kQuarantineRoot + "/" + directory)) {
      if (isItemName(item) && item.substr(37) != kBlocked) {
        places[item.substr(37)].push_back(kQuarantineRoot + "/" + directory + "/" + item);
      }
    }
  }
  return places;
}

void expectNothingLostOrBroken() {
  const auto places = placesOfFiles();
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = fileName(i);
    auto it = places.find(name);
    const std::size_t count = it == places.end() ? 0 : it->second.size();
    ASSERT_EQ(count, 1u) << name << " is in " << count << " places";
    EXPECT_EQ(readFile(it->second.front()), contentFor(name)) << it->second.front();
  }
  for (const auto& directory : listNames(kQuarantineRoot)) {
    const std::string manifest = kQuarantineRoot + "/" + directory + "/manifest.json";
    if (!lexists(manifest)) continue;  // the run died before its first write
    EXPECT_TRUE(quarantine::records::decodeManifest(readFile(manifest))) << "unreadable: " << manifest;
  }
}

// Every item inside a quarantine is listed by its manifest with its former place, and the
// listing shows every quarantine that holds one.
void expectEveryItemListed() {
  const auto listing = Json::parse(listQuarantines());
  std::set<std::string> listed;
  for (const auto& record : listing.at("records")) listed.insert(record.at("directory").get<std::string>());
  for (const auto& name : listNames(kQuarantineRoot)) {
    const std::string directory = kQuarantineRoot + "/" + name;
    std::map<std::string, std::string> fromOf;
    if (lexists(directory + "/manifest.json")) {
      if (auto manifest = quarantine::records::decodeManifest(readFile(directory + "/manifest.json"))) {
        for (const auto& entry : manifest->moved) fromOf[entry.to] = entry.from;
      }
    }
    for (const auto& item : listNames(directory)) {
      if (!isItemName(item)) continue;
      const std::string path = directory + "/" + item;
      EXPECT_EQ(fromOf[path], kCaches + "/" + item.substr(37)) << path << " is not listed by its manifest";
      EXPECT_TRUE(listed.contains(directory)) << directory << " holds " << item << " but is not listed";
    }
  }
}

// Restores every listed quarantine.
void restoreAll() {
  const auto listing = Json::parse(listQuarantines());
  for (const auto& record : listing.at("records")) {
    restoreQuarantine(directoryPayload(record.at("directory").get<std::string>()));
  }
}

void expectEveryFileBackInPlace() {
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = kCaches + "/" + fileName(i);
    ASSERT_TRUE(lexists(path)) << path << " was not brought back";
    EXPECT_EQ(readFile(path), contentFor(fileName(i))) << path;
  }
}

// Puts every file back at its former place and removes every quarantine and the blocked item,
// so that each round starts from the same state.
void reset() {
  removeAll(kCaches + "/" + kBlocked);
  for (const auto& directory : listNames(kQuarantineRoot)) {
    const std::string path = kQuarantineRoot + "/" + directory;
    for (const auto& item : listNames(path)) {
        if (isItemName(item) && item.substr(37) != kBlocked) {
        ASSERT_EQ(::rename((path + "/" + item).c_str(), (kCaches + "/" + item.substr(37)).c_str()), 0);
      }
    }
    removeAll(path);
  }
}

// The one quarantine there is.
std::string onlyQuarantine() {
  const auto names = listNames(kQuarantineRoot);
  return names.size() == 1 ? kQuarantineRoot + "/" + names.front() : "";
}

TEST(Faults, KillingTheDaemonMidRunOrMidRestoreLosesNothing) {
  for (int i = 0; i < kFiles; ++i) writeFile(kCaches + "/" + fileName(i), contentFor(fileName(i)));
  const std::string runPayload = faultyRequest(false).payload();
  const std::string runWithBlockedPayload = faultyRequest(true).payload();
  const unsigned seed = 20261212;
  std::mt19937 random(seed);
  // One kill in eleven or so waits for the last move, to land while the manifest is written.
  std::uniform_int_distribution<int> progress(0, kFiles + kFiles / 10);
  SCOPED_TRACE("seed " + std::to_string(seed));

  for (int round = 0; round < kRounds; ++round) {
    const DaemonProcess daemon = DaemonProcess::find();
    ASSERT_GT(daemon.pid, 0);
    // Even rounds kill a run of all files; odd rounds kill the restore of a quarantine that an
    // undisturbed run made of them.
    std::string quarantine;
    if (round % 2 == 1) {
      writeFile(kCaches + "/" + kBlocked, "old");
      vornctl("quarantineSystemLeftovers", runWithBlockedPayload);
      writeFile(kCaches + "/" + kBlocked, "new");
      quarantine = onlyQuarantine();
      ASSERT_FALSE(quarantine.empty());
    }
    const auto before = static_cast<int>(listNames(kCaches).size());  // the blocked item counts both times
    std::atomic<bool> answered = false;
    std::thread call([&] {
      if (quarantine.empty()) {
        vornctl("quarantineSystemLeftovers", runPayload);
      } else {
        vornctl("restoreQuarantine", directoryPayload(quarantine));
      }
      answered = true;
    });
    // The kill lands once a random number of items has moved (out for a run, back for a
    // restore): before the first move, between two, or after the last while the manifest is
    // written. A call that ends first is killed afterwards.
    const int moves = std::min(progress(random), kFiles);
    while (!answered && std::abs(static_cast<int>(listNames(kCaches).size()) - before) < moves) {
    }
    ::kill(daemon.pid, SIGKILL);
    call.join();
    // The bus lets the name go once it reads the dead daemon's socket closed; a call sent before
    // that would still be routed to it and come back as NoReply.
    for (BusClient bus; bus.ownerPid() == daemon.pid;) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    SCOPED_TRACE("after round " + std::to_string(round));
    expectNothingLostOrBroken();
    if (HasFatalFailure()) return;
    // What the kill left, listed and restored, puts every file back; a restore cut short is
    // finished by the next one, which moves nothing twice and replaces nothing.
    expectEveryItemListed();
    restoreAll();
    expectNothingLostOrBroken();
    expectEveryFileBackInPlace();
    if (HasFatalFailure()) return;
    // The bus starts the daemon again for the next call, which it answers as ever.
    EXPECT_EQ(resultOf(vornctl("version")), "5");
    reset();
  }
}

}  // namespace
}  // namespace vorn::test
