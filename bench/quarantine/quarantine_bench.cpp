// One quarantining call for 500 files of a fake application, measured from the client, against
// `gio trash` and `mv -t` of the same 500 files. Each measurement gets a fresh copy of the tree.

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

constexpr int kFiles = 500;
constexpr int kRounds = 7;
const std::string kTree = "/Library/Caches/com.example.benchapp";

// A fresh tree of kFiles small files, spread over ten folders; answers their paths.
std::vector<std::string> freshTree() {
  vorn::test::removeAll(kTree);
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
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

double quarantineOnce() {
  const auto paths = freshTree();
  const nlohmann::json request = {{"paths", paths},     {"bundleId", "com.example.benchapp"},
                                  {"appName", "Bench"}, {"appPath", "/Applications/Bench.app"},
                                  {"uid", 501},         {"verifyTeamPaths", nlohmann::json::array()}};
  const auto start = std::chrono::steady_clock::now();
  auto outcome = vorn::test::vornctl("quarantineSystemLeftovers", request.dump());
  const auto end = std::chrono::steady_clock::now();
  const auto reply = nlohmann::json::parse(outcome.out, nullptr, false);
  if (outcome.status != 0 || !reply.is_object() || reply.value("moved", nlohmann::json::array()).size() != kFiles) {
    std::fprintf(stderr, "quarantine call failed: %s%s\n", outcome.out.c_str(), outcome.err.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double trashOnce() {
  std::vector<std::string> argv = {"/usr/bin/gio", "trash"};
  for (auto& path : freshTree()) argv.push_back(std::move(path));
  return millisecondsOf(argv);
}

double moveOnce(int round) {
  const std::string destination = "/Library/Caches/bench-moved-" + std::to_string(round);
  vorn::test::makeDirectories(destination);
  std::vector<std::string> argv = {"/usr/bin/mv", "-t", destination};
  for (auto& path : freshTree()) argv.push_back(std::move(path));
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
  std::vector<double> quarantine, trash, move;
  for (int round = 0; round < kRounds; ++round) {
    quarantine.push_back(quarantineOnce());
    trash.push_back(trashOnce());
    move.push_back(moveOnce(round));
  }
  const double q = median(quarantine), t = median(trash), m = median(move);
  std::printf("%d files, median of %d rounds, each on a fresh tree, timed from the client\n", kFiles, kRounds);
  std::printf("  quarantineSystemLeftovers (vornctl)  %8.2f ms\n", q);
  std::printf("  gio trash                            %8.2f ms\n", t);
  std::printf("  mv -t                                %8.2f ms\n", m);
  std::printf("  quarantine / gio trash  %.2f  (goal: under 0.5)\n", q / t);
  std::printf("  quarantine / mv -t      %.2f  (goal: under 3)\n", q / m);
  return 0;
}
