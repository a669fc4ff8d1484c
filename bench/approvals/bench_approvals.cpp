// The cost of recording an approval against the bare cost of a call.
//
// From one admitted client on one bus: the median round trip of "registerApproval" with 500 path
// entries (read, checked, written durably, given its mode) against that of "version", and their
// ratio; and, to tell the bus's share from the daemon's, the round trip of "version" carrying the
// same payload, which the daemon answers without reading it. Then, in this process, what the
// daemon's own code spends of that call on the request's text: reading it, and writing the
// approval file's text.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "approvals/records.h"
#include "bus_client.h"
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
  return 0;
}
