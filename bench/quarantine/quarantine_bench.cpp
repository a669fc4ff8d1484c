// One quarantining call for 500, 1,000 and 4,000 files of a fake application against `mv -t` of
// the same files (and, at 500, `gio trash`). Each measurement gets a fresh copy of the tree. The
// cost per file should stay flat as the count grows.
//
// What is timed: for the ratio, a spawned vornctl per call (its start, its connection to the bus,
// the request through standard input, the call, and the reply read back through its output),
// against a spawned `mv -t`: a whole command each. Beside it, the same call from a client already
// connected to the bus, which leaves out the client's start and connection, and the round trip of
// "version" carrying the same request, which is what the bus alone costs to carry it there.
//
// Last, the same calls with the daemon restarted where openat2 fails with ENOSYS, as under
// systemd's RestrictSUIDSGID=: its walk of each folder without following links then takes one
// openat per component instead of one openat2 per path.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bus_client.h"
#include "command.h"
#include "daemon_process.h"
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

std::string requestFor(const std::vector<std::string>& paths) {
  const nlohmann::json request = {{"paths", paths},     {"bundleId", "com.example.benchapp"},
                                  {"appName", "Bench"}, {"appPath", "/Applications/Bench.app"},
                                  {"uid", 501},         {"verifyTeamPaths", nlohmann::json::array()}};
  return request.dump();
}

void expectAllMoved(const std::string& text, int files) {
  const auto reply = nlohmann::json::parse(text, nullptr, false);
  if (!reply.is_object() || reply.value("moved", nlohmann::json::array()).size() != static_cast<std::size_t>(files)) {
    std::fprintf(stderr, "quarantine call failed: %s\n", text.substr(0, 400).c_str());
    std::exit(1);
  }
}

// Through a spawned vornctl, as a command.
double quarantineOnce(int files) {
  const std::string request = requestFor(freshTree(files));
  const auto start = std::chrono::steady_clock::now();
  auto outcome = vorn::test::vornctl("quarantineSystemLeftovers", request);
  const auto end = std::chrono::steady_clock::now();
  if (outcome.status != 0) {
    std::fprintf(stderr, "vornctl failed: %s\n", outcome.err.c_str());
    std::exit(1);
  }
  expectAllMoved(outcome.out, files);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Through a client already connected to the bus.
double quarantineConnectedOnce(vorn::test::BusClient& client, int files) {
  const std::string request = requestFor(freshTree(files));
  const auto start = std::chrono::steady_clock::now();
  auto outcome = client.perform("quarantineSystemLeftovers", request);
  const auto end = std::chrono::steady_clock::now();
  expectAllMoved(outcome.text, files);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// "version" carrying the request of `files` paths, from a connected client: the bus's share.
double versionCarryingOnce(vorn::test::BusClient& client, int files) {
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    paths.push_back(kTree + "/folder" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".cache");
  }
  const std::string request = requestFor(paths);
  const auto start = std::chrono::steady_clock::now();
  client.perform("version", request);
  const auto end = std::chrono::steady_clock::now();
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

// Answers the bus's reply to `method` of org.freedesktop.DBus with `arguments`, as dbus-send prints it.
std::string askBus(const std::string& method, const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> argv = {"/usr/bin/dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                                   "/org/freedesktop/DBus", "org.freedesktop.DBus." + method};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv).out;
}

const std::string kActivationFile = "/usr/share/dbus-1/system-services/ai.vorn.helper.service";

// Ends the running daemon and has the bus start the next one as `activation` says; answers
// whether the daemon now running is under a seccomp filter.
bool restartDaemon(const std::string& activation) {
  vorn::test::writeFile(kActivationFile, activation);
  askBus("ReloadConfig");
  const pid_t old = vorn::test::DaemonProcess::find().pid;
  if (old <= 0 || ::kill(old, SIGTERM) != 0) {
    std::fprintf(stderr, "the daemon could not be ended\n");
    std::exit(1);
  }
  for (int i = 0; i < 1000 && askBus("NameHasOwner", {"string:ai.vorn.helper"}).find("true") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t fresh = vorn::test::DaemonProcess::find().pid;
  std::ifstream status("/proc/" + std::to_string(fresh) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line == "Seccomp:\t2") return true;
  }
  return false;
}

// The two ways take turns, a daemon started anew for each turn, so that whatever else the
// machine does weighs on both alike.
void compareTheWalks() {
  const int sizes[] = {500, 1000, 4000};
  const std::string plain = vorn::test::readFile(kActivationFile);
  const std::string filtered = "[D-BUS Service]\nName=ai.vorn.helper\nExec=" VORN_WITHOUT_OPENAT2
                               " /usr/libexec/ai.vorn.helper\nUser=root\n";
  // [way][size]: the spawned vornctl's times and the connected client's.
  std::vector<double> spawned[2][3], connected[2][3];
  for (int round = 0; round < kRounds; ++round) {
    for (const int way : {0, 1}) {
      if (restartDaemon(way == 0 ? plain : filtered) != (way == 1)) {
        std::fprintf(stderr, "the daemon did not start %s\n", way == 1 ? "under the filter" : "unfiltered");
        std::exit(1);
      }
      vorn::test::BusClient client;
      quarantineConnectedOnce(client, kTrashFiles);
      for (std::size_t i = 0; i < std::size(sizes); ++i) {
        spawned[way][i].push_back(quarantineOnce(sizes[i]));
        connected[way][i].push_back(quarantineConnectedOnce(client, sizes[i]));
      }
    }
  }
  std::printf("\nquarantining with openat2 refused (the daemon under a seccomp filter, walking with openat)\n");
  std::printf("median of %d rounds, the two ways taking turns, each on a fresh daemon\n", kRounds);
  std::printf("  %6s  %12s  %12s  %6s  %12s  %12s  %6s\n", "files", "openat2", "walk", "ratio", "openat2 conn",
              "walk conn", "ratio");
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const double a = median(spawned[0][i]), b = median(spawned[1][i]);
    const double c = median(connected[0][i]), d = median(connected[1][i]);
    std::printf("  %6d  %9.2f ms  %9.2f ms  %6.2f  %9.2f ms  %9.2f ms  %6.2f\n", sizes[i], a, b, b / a, c, d, d / c);
  }
  std::printf("  goal: the walk within 10 %% of openat2 (a ratio of at most 1.10) at every size\n");
}

}  // namespace

int main() {
  // The first call starts the daemon; that start is not what is measured.
  vorn::test::vornctl("version");
  vorn::test::BusClient client;
  // One untimed round of each, so that the first size measured does not also pay for the daemon's
  // and the file system's first touches.
  quarantineOnce(kTrashFiles);
  moveOnce(kTrashFiles);
  quarantineConnectedOnce(client, kTrashFiles);
  std::printf("median of %d rounds, each on a fresh tree\n", kRounds);
  std::printf("quarantine: a spawned vornctl per call; mv -t: a spawned mv; ratio: quarantine / mv -t\n");
  std::printf("connected: the same call from a client already on the bus; carry: version carrying the request\n");
  std::printf("  %6s  %12s  %10s  %6s  %14s  %12s  %12s  %10s\n", "files", "quarantine", "mv -t", "ratio",
              "quarantine/file", "mv -t/file", "connected", "carry");
  for (const int files : {500, 1000, 4000}) {
    std::vector<double> quarantine, move, connected, carry;
    for (int round = 0; round < kRounds; ++round) {
      quarantine.push_back(quarantineOnce(files));
      move.push_back(moveOnce(files));
      connected.push_back(quarantineConnectedOnce(client, files));
      carry.push_back(versionCarryingOnce(client, files));
    }
    const double q = median(quarantine), m = median(move);
    std::printf("  %6d  %9.2f ms  %7.2f ms  %6.2f  %11.1f us  %9.1f us  %9.2f ms  %7.2f ms\n", files, q, m, q / m,
                1000 * q / files, 1000 * m / files, median(connected), median(carry));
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

  compareTheWalks();
  return 0;
}
