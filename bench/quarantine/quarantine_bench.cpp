// One quarantining call for 500, 1,000 and 4,000 files of a fake application, measured from the
// client, against `mv -t` of the same files (and, at 500, `gio trash`). Each measurement gets a
// fresh copy of the tree. The cost per file should stay flat as the count grows.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "fs.h"
#include "sandbox.h"

namespace {

using vorn::test::runCommand;

constexpr int kRounds = 7;
constexpr int kTrashFiles = 500;
const std::string kTree = "/Library/Caches/com.example.benchapp";

// A fresh tree of `files` small files, spread over ten folders; answers their paths.
std::vector<std::string> freshTree(int files) {
  vorn::test::removeAll(kTree);
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    paths.push_back(kTree + "/folder" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".cache");
    vorn::test::writeFile(paths.back(), "cached data " + std::to_string(i));
  }
  return paths;
}

double millisecondsOf(const std::vector<std::string>& argv, const std::string& input = "") {
  const auto start = std::chrono::steady_clock::now();
  auto outcome = runCommand(argv, input);
  const auto end = std::chrono::steady_clock::now();
  if (outcome.status != 0) {
    std::fprintf(stderr, "%s failed (%d): %s\n", argv[0].c_str(), outcome.status, outcome.err.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double quarantineOnce(int files) {
  const auto paths = freshTree(files);
  const nlohmann::json request = {{"paths", paths},     {"bundleId", "com.example.benchapp"},
                                  {"appName", "Bench"}, {"appPath", "/Applications/Bench.app"},
                                  {"uid", 501},         {"verifyTeamPaths", nlohmann::json::array()}};
  const auto start = std::chrono::steady_clock::now();
  auto outcome = vorn::test::vornctl("quarantineSystemLeftovers", request.dump());
  const auto end = std::chrono::steady_clock::now();
  const auto reply = nlohmann::json::parse(outcome.out, nullptr, false);
  if (outcome.status != 0 || !reply.is_object() || reply.value("moved", nlohmann::json::array()).size() != static_cast<std::size_t>(files)) {
    std::fprintf(stderr, "quarantine call failed: %s%s\n", outcome.out.c_str(), outcome.err.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double trashOnce(int files) {
  std::vector<std::string> argv = {"/usr/bin/gio", "trash"};
  for (auto& path : freshTree(files)) argv.push_back(std::move(path));
  return millisecondsOf(argv);
}

double moveOnce(int files) {
  static int round = 0;
  const std::string destination = "/Library/Caches/bench-moved-" + std::to_string(round++);
  vorn::test::makeDirectories(destination);
  std::vector<std::string> argv = {"/usr/bin/mv", "-t", destination};
  for (auto& path : freshTree(files)) argv.push_back(std::move(path));
  return millisecondsOf(argv);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  // The first call starts the daemon; that start is not what is measured.
  vorn::test::vornctl("version");
  std::printf("median of %d rounds, each on a fresh tree, timed from the client\n", kRounds);
  std::printf("  %6s  %12s  %10s  %6s  %14s  %12s\n", "files", "quarantine", "mv -t", "ratio", "quarantine/file",
              "mv -t/file");
  for (const int files : {500, 1000, 4000}) {
    std::vector<double> quarantine, move;
    for (int round = 0; round < kRounds; ++round) {
      quarantine.push_back(quarantineOnce(files));
      move.push_back(moveOnce(files));
    }
    const double q = median(quarantine), m = median(move);
    std::printf("  %6d  %9.2f ms  %7.2f ms  %6.2f  %11.1f us  %9.1f us\n", files, q, m, q / m, 1000 * q / files,
                1000 * m / files);
  }
  std::printf("  goal: a ratio of at most 2 at every size, and a flat cost per file\n");

  std::vector<double> quarantine, trash;
  for (int round = 0; round < kRounds; ++round) {
    quarantine.push_back(quarantineOnce(kTrashFiles));
    trash.push_back(trashOnce(kTrashFiles));
  }
  const double q = median(quarantine), t = median(trash);
  std::printf("%d files: quarantine %.2f ms, gio trash %.2f ms, ratio %.2f (goal: under 0.5)\n", kTrashFiles, q, t,
              q / t);
  return 0;
}
