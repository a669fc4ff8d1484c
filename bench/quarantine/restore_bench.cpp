// Listing 2,000 quarantines against `cat` of their 2,000 manifests, and restoring a quarantine of
// 500 items against `mv -t` of the same 500 items back into their folder; both timed from the
// client, medians of several rounds. Then 100 restores of a 4,000-item quarantine whose folder is
// gone: the manifest's size after the first and the last, and the time of a call.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "fs.h"
#include "sandbox.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kQuarantines = 2000;
constexpr int kItems = 500;
constexpr int kRounds = 7;
const std::string kRoot = "/Library/Application Support/Vorn/Quarantine";
const std::string kFolder = "/Library/Caches/com.example.benchapp";

std::string uuidFor(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n, n);
  return text;
}

// Writes a quarantine directory `name` holding one file per former path, and its manifest.
std::string writeQuarantine(const std::string& name, const std::vector<std::string>& from, int failed) {
  const std::string directory = kRoot + "/" + name;
  vorn::test::makeDirectories(directory, 0700);
  Json moved = Json::array();
  for (std::size_t i = 0; i < from.size(); ++i) {
    const std::string to = directory + "/" + uuidFor(static_cast<int>(i)) + "-" + from[i].substr(from[i].rfind('/') + 1);
    vorn::test::writeFile(to, "cached data " + std::to_string(i));
    moved.push_back({{"from", from[i]}, {"to", to}});
  }
  Json failures = Json::array();
  for (int i = 0; i < failed; ++i) {
    failures.push_back({{"path", "/etc/leftover" + std::to_string(i)}, {"reason", "不在允许的 /Library 子树"}});
  }
  const Json manifest = {{"schema", "vorn.quarantine_manifest.v1"}, {"createdAt", "2024-06-10T14:37:25Z"},
                         {"appBundleId", "com.example.benchapp"},   {"appName", "Bench"},
                         {"moved", moved},                           {"failed", failures}};
  vorn::test::writeFile(directory + "/manifest.json", manifest.dump(), 0600);
  return directory;
}

[[noreturn]] void fail(const std::string& what, const vorn::test::CommandOutcome& outcome) {
  std::fprintf(stderr, "%s failed (%d): %.300s %s\n", what.c_str(), outcome.status, outcome.out.c_str(),
               outcome.err.c_str());
  std::exit(1);
}

template <class Call>
double millisecondsOf(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 2,000 quarantines of five moved items and one failure each, the size a small uninstall leaves.
std::vector<std::string> manifestsForListing() {
  std::vector<std::string> manifests;
  for (int q = 0; q < kQuarantines; ++q) {
    std::vector<std::string> from;
    for (int i = 0; i < 5; ++i) from.push_back(kFolder + "/q" + std::to_string(q) + "/file" + std::to_string(i));
    manifests.push_back(writeQuarantine(std::to_string(1718000000 + q) + "-" + uuidFor(q), from, 1) +
                        "/manifest.json");
  }
  return manifests;
}

double listOnce() {
  vorn::test::CommandOutcome outcome;
  const double ms = millisecondsOf([&] { outcome = vorn::test::vornctl("listQuarantines"); });
  const auto reply = Json::parse(outcome.out, nullptr, false);
  if (outcome.status != 0 || !reply.is_object() || reply.value("records", Json::array()).size() != kQuarantines) {
    fail("listQuarantines", outcome);
  }
  return ms;
}

double catOnce(const std::vector<std::string>& manifests) {
  std::vector<std::string> argv = {"/usr/bin/cat"};
  argv.insert(argv.end(), manifests.begin(), manifests.end());
  vorn::test::CommandOutcome outcome;
  const double ms = millisecondsOf([&] { outcome = vorn::test::runCommand(argv); });
  if (outcome.status != 0) fail("cat", outcome);
  return ms;
}

// A fresh quarantine of kItems files from one folder, which exists and is empty.
std::string freshQuarantine(int round) {
  vorn::test::removeAll(kFolder);
  vorn::test::makeDirectories(kFolder);
  std::vector<std::string> from;
  for (int i = 0; i < kItems; ++i) from.push_back(kFolder + "/file" + std::to_string(i) + ".cache");
  return writeQuarantine("1719000000-" + uuidFor(round), from, 0);
}

double restoreOnce(int round) {
  const std::string directory = freshQuarantine(round);
  vorn::test::CommandOutcome outcome;
  const double ms = millisecondsOf(
      [&] { outcome = vorn::test::vornctl("restoreQuarantine", Json{{"directory", directory}}.dump()); });
  const auto reply = Json::parse(outcome.out, nullptr, false);
  if (outcome.status != 0 || !reply.is_object() || reply.value("restored", Json::array()).size() != kItems ||
      vorn::test::lexists(directory)) {
    fail("restoreQuarantine", outcome);
  }
  return ms;
}

// The same items moved back into their folder in one `mv`, under their quarantine names.
double moveOnce(int round) {
  const std::string directory = freshQuarantine(round);
  std::vector<std::string> argv = {"/usr/bin/mv", "-t", kFolder};
  for (const auto& name : vorn::test::listNames(directory)) {
    if (name != "manifest.json") argv.push_back(directory + "/" + name);
  }
  vorn::test::CommandOutcome outcome;
  const double ms = millisecondsOf([&] { outcome = vorn::test::runCommand(argv); });
  if (outcome.status != 0 || argv.size() != kItems + 3) fail("mv", outcome);
  vorn::test::removeAll(directory);
  return ms;
}

constexpr int kRetryItems = 4000;
constexpr int kRetries = 100;

struct Retries {
  std::size_t firstBytes = 0;
  std::size_t lastBytes = 0;
  double medianMs = 0;
};

// Restores of a quarantine whose items' folder no longer exists: every call fails every item.
Retries retryRestores() {
  vorn::test::removeAll(kFolder);
  std::vector<std::string> from;
  for (int i = 0; i < kRetryItems; ++i) from.push_back(kFolder + "/gone/file" + std::to_string(i) + ".cache");
  const std::string directory = writeQuarantine("1720000000-" + uuidFor(0), from, 0);
  const std::string payload = Json{{"directory", directory}}.dump();
  Retries retries;
  std::vector<double> times;
  for (int call = 0; call < kRetries; ++call) {
    vorn::test::CommandOutcome outcome;
    times.push_back(millisecondsOf([&] { outcome = vorn::test::vornctl("restoreQuarantine", payload); }));
    const auto reply = Json::parse(outcome.out, nullptr, false);
    // vornctl tells a reply with failures by its exit status 1.
    if (outcome.status != 1 || !reply.is_object() || reply.value("failed", Json::array()).size() != kRetryItems) {
      fail("restoreQuarantine of a gone folder", outcome);
    }
    const std::size_t bytes = vorn::test::readFile(directory + "/manifest.json").size();
    if (call == 0) retries.firstBytes = bytes;
    retries.lastBytes = bytes;
  }
  retries.medianMs = median(times);
  vorn::test::removeAll(kRoot);
  return retries;
}

}  // namespace

int main() {
  // The first call starts the daemon; that start is not what is measured.
  vorn::test::vornctl("version");

  const auto manifests = manifestsForListing();
  std::vector<double> list, cat;
  for (int round = 0; round < kRounds; ++round) {
    list.push_back(listOnce());
    cat.push_back(catOnce(manifests));
  }
  vorn::test::removeAll(kRoot);

  std::vector<double> restore, move;
  for (int round = 0; round < kRounds; ++round) {
    restore.push_back(restoreOnce(round));
    move.push_back(moveOnce(round));
  }

  const Retries retries = retryRestores();

  const double l = median(list), c = median(cat), r = median(restore), m = median(move);
  std::printf("median of %d rounds, timed from the client\n", kRounds);
  std::printf("  listQuarantines, %d quarantines (vornctl)  %8.2f ms\n", kQuarantines, l);
  std::printf("  cat of their %d manifests                  %8.2f ms\n", kQuarantines, c);
  std::printf("  restoreQuarantine, %d items (vornctl)       %8.2f ms\n", kItems, r);
  std::printf("  mv -t of the same %d items                  %8.2f ms\n", kItems, m);
  std::printf("  list / cat       %.2f  (goal: at most 1.5)\n", l / c);
  std::printf("  restore / mv -t  %.2f  (goal: at most 3)\n", r / m);
  std::printf("%d restores of a %d-item quarantine whose folder is gone\n", kRetries, kRetryItems);
  std::printf("  manifest after the first  %10zu bytes\n", retries.firstBytes);
  std::printf("  manifest after the last   %10zu bytes\n", retries.lastBytes);
  std::printf("  median call                %8.2f ms\n", retries.medianMs);
  return 0;
}
