// The attacks of a local user on the daemon's memory, threads, places and questions to polkit.
// Under each, the daemon's peak resident memory and threads are sampled, and another user
// (nobody) calls "version" every 20 ms on a connection of its own; its round trips are printed.

#include "attacks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async_caller.h"
#include "bus_client.h"
#include "command.h"
#include "fs.h"
#include "other_user.h"

using namespace std::chrono_literals;
using vorn::test::AsyncCaller;

namespace {

// kStopProbe tells the probe's child to leave its loop once it exists; kProbeReady is written by
// the child after its first call is answered, and measure waits for it before starting the attack.
constexpr char kStopProbe[] = "/tmp/stop-probe";
constexpr char kProbeReady[] = "/tmp/probe-ready";

// Another user's connection calling "version" until told to stop; prints its round trips.
pid_t startProbe() {
  // Both markers are removed first, so that a file left by an earlier measure neither stops the
  // new probe at once nor lets the attack start before the probe is admitted.
  vorn::test::removeAll(kStopProbe);
  vorn::test::removeAll(kProbeReady);
  return vorn::test::startAsUser(vorn::test::kOtherUid, [] {
    vorn::test::BusClient client;
    client.perform("version");  // admitted before the attack
    vorn::test::writeFile(kProbeReady, "");
    std::vector<double> ms;
    bool allRight = true;
    while (!vorn::test::lexists(kStopProbe)) {
      const auto start = std::chrono::steady_clock::now();
      // The call sits left of `&& allRight`, so it still runs on every turn after one wrong
      // answer, and that one answer keeps allRight false.
      allRight = client.perform("version").text == "5" && allRight;
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      std::this_thread::sleep_for(20ms);
    }
    std::sort(ms.begin(), ms.end());
    // The loop can end before any call when the stop marker appears at once; the pushed 0 gives
    // the median and slowest an element, and the count then prints as 1.
    if (ms.empty()) ms.push_back(0);
    std::printf("  another user's version: %zu calls%s, median %.1f ms, slowest %.1f ms\n", ms.size(),
                allRight ? "" : " (some answered wrongly)", ms[ms.size() / 2], ms.back());
    return 0;
  });
}

// Runs `attack` with the probe and the sampling around it, and prints the figures.
void measure(const vorn::test::DaemonProcess& daemon, const char* title, const std::function<std::string()>& attack) {
  std::printf("%s\n", title);
  std::fflush(stdout);
  const pid_t probe = startProbe();
  while (!vorn::test::lexists(kProbeReady)) std::this_thread::sleep_for(5ms);
  // The watch thread polls the daemon every 5 ms while the attack runs; it is the only writer of
  // the peaks, so its load-then-store max loses no sample.
  std::atomic<bool> watching = true;
  std::atomic<long> peakKiB = 0, peakThreads = 0;
  std::thread watch([&] {
    while (watching) {
      peakKiB = std::max(peakKiB.load(), daemon.residentKiB());
      peakThreads = std::max(peakThreads.load(), daemon.threads());
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string outcome = attack();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Sampling ends as soon as the attack returns, then the probe is told to stop and is waited for
  // before the summary is printed.
  watching = false;
  watch.join();
  vorn::test::writeFile(kStopProbe, "");
  vorn::test::waitForChild(probe);
  // "still PID" compares the daemon found now with the one passed in, so "no" means it ended or
  // was replaced during the attack.
  std::printf("  %s in %.1f s; daemon peak %.1f MiB resident, %ld threads; still PID %d: %s\n", outcome.c_str(),
              seconds, peakKiB / 1024.0, peakThreads.load(), daemon.pid,
              vorn::test::DaemonProcess::find().pid == daemon.pid ? "yes" : "no");
  std::fflush(stdout);
}

std::string heldPayloads() {
  vorn::test::removeAll("/tmp/release");
  AsyncCaller caller;
  caller.call("periodic");
  const std::string large(30 * 1024 * 1024, 'x');
  for (int i = 0; i < 63; ++i) caller.call("version", large);
  // answers(63) collects 63 replies with the slow call still held; only refusals with exactly this
  // LimitsExceeded text are counted.
  const auto& refused = caller.answers(63);
  const auto limits = std::count(refused.begin(), refused.end(),
                                 "org.freedesktop.DBus.Error.LimitsExceeded too many pending calls");
  vorn::test::writeFile("/tmp/release", "");
  // Once released, answers(64) waits for all 64 calls, the slow one included.
  caller.answers(64);
  return std::to_string(limits) + " of 63 refused at arrival";
}

std::string admissionFlood() {
  // The plist is grown to 4 MiB less 4096 bytes for the flood and set back to size 0 after it.
  vorn::test::writeLargeInfoPlist(vorn::test::ownInfoPlist(), 4 * 1024 * 1024 - 4096);
  // The system bus takes at most 256 connections of one user at once: 1,000 in waves of 200.
  std::size_t answered = 0;
  for (int wave = 0; wave < 5; ++wave) {
    // Each wave's callers are destroyed at the end of the loop body, closing their 200 connections
    // before the next wave opens: 5 waves make 1,000.
    std::vector<std::unique_ptr<AsyncCaller>> callers;
    for (int i = 0; i < 200; ++i) {
      callers.push_back(std::make_unique<AsyncCaller>());
      callers.back()->call("version");
    }
    for (auto& caller : callers) answered += caller->answers(1).front() == "ok 5";
  }
  vorn::test::writeLargeInfoPlist(vorn::test::ownInfoPlist(), 0);
  return std::to_string(answered) + " of 1000 connections answered";
}

std::string questionFlood() {
  // The first rule grants the action and the second returns NO for every user but nobody, so uids
  // 1, 2, 3 and 5 are refused while the probing user is granted.
  vorn::test::writePolkitRules(vorn::test::polkitRule("ai.vorn.helper.quarantine", "YES") +
                               "polkit.addRule(function(action, subject) {\n"
                               "  if (action.id == \"ai.vorn.helper.quarantine\" && subject.user != \"nobody\") "
                               "return polkit.Result.NO;\n});\n");
  std::vector<pid_t> flooders;
  for (unsigned uid : {1u, 2u, 3u, 5u}) {
    flooders.push_back(vorn::test::startAsUser(uid, [] {
      std::vector<std::unique_ptr<AsyncCaller>> callers;
      for (int i = 0; i < 60; ++i) {
        callers.push_back(std::make_unique<AsyncCaller>());
        for (int c = 0; c < 4; ++c) callers.back()->call("listQuarantines");
      }
      for (auto& caller : callers) caller->answers(4);
      return 0;
    }));
  }
  int granted = 0;
  for (int i = 0; i < 10; ++i) {
    // Ten calls one after another while the floods run; a call counts only if its reply is exactly
    // the empty record list.
    granted += vorn::test::callAsOtherUser("listQuarantines") == R"(ok {"records":[]})";
  }
  for (pid_t flooder : flooders) vorn::test::waitForChild(flooder);
  return std::to_string(granted) + " of 10 calls of a granted user authorized";
}

std::string placesFlood() {
  vorn::test::removeAll("/tmp/release");
  std::vector<std::unique_ptr<AsyncCaller>> callers;
  for (int i = 0; i < 16; ++i) {
    callers.push_back(std::make_unique<AsyncCaller>());
    callers.back()->call("periodic");
  }
  // The pause gives the 16 held calls time to reach the daemon before the other user's call is
  // timed.
  std::this_thread::sleep_for(500ms);
  const auto start = std::chrono::steady_clock::now();
  const std::string listed = vorn::test::callAsOtherUser("listQuarantines");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  vorn::test::writeFile("/tmp/release", "");
  for (auto& caller : callers) caller->answers(1);
  return std::string("another user's listQuarantines ") + (listed == R"(ok {"records":[]})" ? "answered" : "failed") +
         " in " + std::to_string(static_cast<int>(ms)) + " ms (a spawned client)";
}

}  // namespace

int runAttacks(const vorn::test::DaemonProcess& daemon) {
  vorn::test::installStandIn("/usr/libexec/vorn-helper/periodic", "while [ ! -e /tmp/release ]; do sleep 0.05; done; echo slow");
  measure(daemon, "held payloads: one slow call, then 63 version calls of 30 MiB each (bound: 8 MiB a user)",
          heldPayloads);
  measure(daemon, "admission flood: 1,000 connections of one user with a 4 MiB Info.plist (goal: under 64 MiB)",
          admissionFlood);
  measure(daemon, "polkit flood: 4 refused users, 60 connections and 240 calls each, and a granted user",
          questionFlood);
  measure(daemon, "places flood: 16 held periodic calls of one user, and another user's listQuarantines",
          placesFlood);
  return 0;
}
