// The cost of recording an approval against the bare cost of a call.
//
// From one admitted client on one bus: the median round trip of "registerApproval" with 500 path
// entries (read, checked, written durably, given its mode) against that of "version", and their
// ratio; and, to tell the bus's share from the daemon's, the round trip of "version" carrying the
// same payload, which the daemon answers without reading it. Then, in this process, what the
// daemon's own code spends of that call on the request's text: reading it, and writing the
// approval file's text. Last, the registrations that meet 300 expired approval files of 1 MiB
// each, a daemon started anew each time so that its sweep is due (goal: each under 50 ms).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "approvals/records.h"
#include "bus_client.h"
#include "daemon_process.h"
#include "fs.h"
#include "timing.h"

namespace {

using vorn::test::BusClient;

std::string planWith500Paths() {
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  const char* actions[] = {"trash", "remove", "quarantine"};
  for (int i = 0; i < 500; ++i) {
    nlohmann::ordered_json entry = {{"path", "/Users/a/Library/Caches/com.example.app/cache-" + std::to_string(i)},
                                    {"action", actions[i % 3]}};
    if (i % 3 != 2) {
      entry["dev"] = 16777220;
      entry["ino"] = 1000000 + i;
    }
    paths.push_back(std::move(entry));
  }
  nlohmann::ordered_json request = {{"planId", "bench-plan"},  {"planKind", "clean"},
                                    {"appPath", "/Applications/Example.app"}, {"executor", "vorn-cleaner"},
                                    {"ttlSeconds", 300},       {"paths", paths}};
  return request.dump();
}

const std::string kApprovals = "/Library/Application Support/Vorn/Approvals";

// Ends the running daemon and waits until the bus has let its name go, so that the next call
// starts a new one.
bool restartDaemon(BusClient& client) {
  const pid_t old = vorn::test::DaemonProcess::find().pid;
  if (old <= 0 || ::kill(old, SIGTERM) != 0) return false;
  for (int i = 0; i < 1000 && client.ownerPid() == old; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return client.ownerPid() != old;
}

// `count` approval files of `bytes` each that expired a minute ago, as registrations leave them.
void plantExpired(int count, std::size_t bytes) {
  const std::string content(bytes, ' ');
  const auto past = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count() -
                                        60);
  for (int i = 0; i < count; ++i) {
    const std::string path = kApprovals + "/expired-" + std::to_string(i) + ".json";
    vorn::test::writeFile(path, content, 0644);
    const struct timespec times[2] = {{0, UTIME_NOW}, {past, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// Registrations on a daemon started anew, each turn with 300 expired files of 1 MiB planted
// first: the sweep's pass takes a bounded share of them per call until none is left.
void withExpiredFiles(BusClient& client, const std::string& payload) {
  constexpr int kExpired = 300;
  constexpr int kTurns = 5;
  constexpr int kMaxCalls = 50;
  std::vector<double> sweeping;
  std::vector<double> after;
  std::vector<double> callsNeeded;
  for (int turn = 0; turn < kTurns; ++turn) {
    plantExpired(kExpired, 1 << 20);
    if (!restartDaemon(client)) {
      std::fprintf(stderr, "the daemon could not be restarted\n");
      return;
    }
    client.perform("version");  // the new daemon's start is no part of a registration
    int calls = 0;
    while (calls < kMaxCalls && vorn::test::listNames(kApprovals).size() > 1) {
      sweeping.push_back(vorn::test::microsecondsOf([&] { client.perform("registerApproval", payload); }));
      ++calls;
    }
    callsNeeded.push_back(calls);
    after.push_back(vorn::test::microsecondsOf([&] { client.perform("registerApproval", payload); }));
  }
  const double slowest = *std::max_element(sweeping.begin(), sweeping.end());
  std::printf("with %d expired approval files of 1 MiB, %d turns on fresh daemons:\n", kExpired, kTurns);
  std::printf("  registerApproval while they are swept: median %.1f ms, slowest %.1f ms (goal: under 50 ms); "
              "calls until none is left, median %.0f\n",
              vorn::test::medianOf(sweeping) / 1000, slowest / 1000, vorn::test::medianOf(callsNeeded));
  std::printf("  registerApproval once they are gone: median %.1f ms\n", vorn::test::medianOf(after) / 1000);
}

}  // namespace

int main() {
  BusClient client;
  const std::string payload = planWith500Paths();
  const std::string expected =
      R"({"ok":true,"path":"/Library/Application Support/Vorn/Approvals/bench-plan.json"})";
  if (client.perform("version").text != "5" || client.perform("registerApproval", payload).text != expected) {
    std::fprintf(stderr, "the daemon does not answer version and registerApproval as expected\n");
    return 1;
  }

  constexpr int kRounds = 20;
  constexpr int kPerRound = 50;
  std::vector<double> version;
  std::vector<double> versionCarrying;
  std::vector<double> approval;
  // Alternating blocks, so that drift in the machine's load touches both alike.
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPerRound; ++i) version.push_back(vorn::test::microsecondsOf([&] { client.perform("version"); }));
    for (int i = 0; i < kPerRound; ++i) {
      versionCarrying.push_back(vorn::test::microsecondsOf([&] { client.perform("version", payload); }));
    }
    for (int i = 0; i < kPerRound; ++i) {
      approval.push_back(vorn::test::microsecondsOf([&] { client.perform("registerApproval", payload); }));
    }
  }
  const double versionMedian = vorn::test::medianOf(version);
  const double carryingMedian = vorn::test::medianOf(versionCarrying);
  const double approvalMedian = vorn::test::medianOf(approval);

  std::printf("payload of registerApproval: %zu bytes, 500 paths\n", payload.size());
  std::printf("version round trip, median of %d: %.1f us\n", kRounds * kPerRound, versionMedian);
  std::printf("version round trip carrying the same payload, median of %d: %.1f us\n", kRounds * kPerRound,
              carryingMedian);
  std::printf("registerApproval round trip, median of %d: %.1f us\n", kRounds * kPerRound, approvalMedian);
  std::printf("ratio registerApproval / version: %.2f (goal: at most 3)\n", approvalMedian / versionMedian);
  // What carrying the payload over the bus costs by itself, with no work done on it.
  std::printf("ratio version carrying the payload / version: %.2f\n", carryingMedian / versionMedian);
  // What reading, checking and writing the plan adds to its transport.
  std::printf("ratio registerApproval / version carrying the same payload: %.2f (goal: at most 1.75)\n",
              approvalMedian / carryingMedian);

  // The daemon's reading and writing alone, without the bus, the checks or the file.
  std::vector<double> reading;
  std::vector<double> writing;
  namespace approvals = vorn::approvals;
  const auto request = approvals::readApprovalRequest(payload);
  const approvals::ExecutionApproval written{.schema = std::string(approvals::ExecutionApprovalSchema::v1),
                                             .planId = request->planId,
                                             .planKind = request->planKind,
                                             .appPath = request->appPath,
                                             .executor = request->executor,
                                             .approvedBy = 0,
                                             .approvedAt = 1700000000,
                                             .expiresAt = 1700000300,
                                             .paths = request->paths};
  for (int i = 0; i < kRounds * kPerRound; ++i) {
    reading.push_back(vorn::test::microsecondsOf([&] { (void)approvals::readApprovalRequest(payload); }));
    writing.push_back(vorn::test::microsecondsOf([&] { (void)approvals::writeExecutionApproval(written); }));
  }
  std::printf("in-process, median of %d: reading the request %.1f us, writing the approval file's text %.1f us\n",
              kRounds * kPerRound, vorn::test::medianOf(reading), vorn::test::medianOf(writing));

  withExpiredFiles(client, payload);
  return 0;
}
