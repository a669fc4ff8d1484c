// The daemon stays bounded under abuse: at most 64 calls of one caller wait or run, at most 16
// calls run at once in all and 8 of them for one user, and a flood of large calls it will not
// keep costs it no memory.

#include <systemd/sd-bus.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "async_caller.h"
#include "bus_client.h"
#include "command.h"
#include "daemon_process.h"
#include "fs.h"
#include "other_user.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

constexpr char kHoldUntilReleased[] = "while [ ! -e /tmp/release ]; do sleep 0.05; done; ";

std::size_t countStarted() {
  std::size_t started = 0;
  for (const auto& name : listNames("/tmp")) started += name.rfind("started.", 0) == 0;
  return started;
}

TEST(Limits, TheSixtyFifthPendingCallOfOneCallerIsRefused) {
  installStandIn("/usr/libexec/vorn-helper/periodic", std::string(kHoldUntilReleased) + "echo slow");
  installStandIn("/usr/libexec/vorn-helper/purge", "echo x >> /tmp/purges");
  AsyncCaller caller;
  caller.call("periodic");
  // Calls owed no reply wait in the same line and count alike.
  for (int i = 0; i < 62; ++i) caller.callWithoutReply("purge", "");
  caller.call("version");  // the 64th
  caller.call("version");
  caller.call("listQuarantines");
  auto answers = caller.answers(2);
  EXPECT_EQ(answers[0], "org.freedesktop.DBus.Error.LimitsExceeded too many pending calls");
  EXPECT_EQ(answers[1], "org.freedesktop.DBus.Error.LimitsExceeded too many pending calls");
  writeFile("/tmp/release", "");
  answers = caller.answers(4);
  EXPECT_EQ(answers[2], "ok slow\n");
  EXPECT_EQ(answers[3], "ok 5");
  EXPECT_EQ(readFile("/tmp/purges").size(), 62u * 2);
  // Once its line is short again, the caller is served as before.
  caller.call("listQuarantines");
  EXPECT_EQ(caller.answers(5)[4], R"(ok {"records":[]})");
}

// Waits, for up to 30 s, until `count` held calls have started.
void waitForStarted(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (countStarted() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
}

TEST(Limits, OneUserHoldsAtMostEightPlacesAndSixteenRunInAll) {
  installStandIn("/usr/libexec/vorn-helper/purge", std::string("touch /tmp/started.$$; ") + kHoldUntilReleased + "echo done");
  writePolkitRules(polkitRule("ai.vorn.helper.maintenance", "YES") + polkitRule("ai.vorn.helper.quarantine", "YES"));
  constexpr int kEach = 10;
  // Admitted before the flood: a new connection of root would wait for one of root's places.
  BusClient root;
  ASSERT_EQ(root.perform("version").text, "5");
  std::atomic<int> answered = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < kEach; ++i) {
    callers.emplace_back([&] {
      BusClient client;
      EXPECT_EQ(client.perform("purge").text, "done\n");
      ++answered;
    });
  }
  waitForStarted(8);
  ASSERT_EQ(countStarted(), 8u);
  // Root's two more wait though places are free; another user's call finds one at once, and
  // while root's wait, nothing of root's starts beside it.
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(root.perform("version").text, "5");
  }
  EXPECT_EQ(countStarted(), 8u) << "a ninth call of one user ran while another user could come";
  EXPECT_EQ(callAsOtherUser("listQuarantines"), R"(ok {"records":[]})");
  EXPECT_EQ(countStarted(), 8u);

  for (int i = 0; i < kEach; ++i) {
    callers.emplace_back([&] {
      EXPECT_EQ(callAsOtherUser("purge"), "ok done\n");
      ++answered;
    });
  }
  waitForStarted(16);
  ASSERT_EQ(countStarted(), 16u);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(root.perform("Version").errorName, "ai.vorn.helper.Error.UnknownAction");
  }
  EXPECT_EQ(countStarted(), 16u) << "a seventeenth call ran beside sixteen";
  EXPECT_EQ(answered, 0);
  writeFile("/tmp/release", "");
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered, 2 * kEach);
  EXPECT_EQ(countStarted(), 2u * kEach);
}

TEST(Limits, AFloodOfLargeCallsOwedNoReplyCostsNoMemory) {
  installStandIn("/usr/libexec/vorn-helper/periodic", std::string(kHoldUntilReleased) + "echo slow");
  installStandIn("/usr/libexec/vorn-helper/purge", "echo x >> /tmp/purges; echo purged");
  const DaemonProcess daemon = DaemonProcess::find();
  ASSERT_GT(daemon.pid, 0);
  std::this_thread::sleep_for(1s);
  const long idle = daemon.residentKiB();

  AsyncCaller caller;
  caller.call("periodic");
  std::atomic<bool> flooding = true;
  std::atomic<long> peak = 0;
  std::thread watch([&] {
    while (flooding) {
      peak = std::max(peak.load(), daemon.residentKiB());
      std::this_thread::sleep_for(10ms);
    }
  });
  const std::string mebibyte(1024 * 1024, 'x');
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kFloodCalls = 100;  // enough to fill the line; a sanitized daemon reads slowly
#else
  constexpr int kFloodCalls = 600;
#endif
  for (int i = 0; i < kFloodCalls; ++i) caller.callWithoutReply("purge", mebibyte);
  // The bus keeps one sender's calls in order: once this one is refused, the daemon has read
  // every call of the flood, and room was left for only the first 63 behind the slow one.
  caller.call("version");
  EXPECT_EQ(caller.answers(1)[0], "org.freedesktop.DBus.Error.LimitsExceeded too many pending calls");
  flooding = false;
  watch.join();
  peak = std::max(peak.load(), daemon.residentKiB());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers' own memory dwarfs the bound; it holds for the plain build.
  EXPECT_LT(peak, 64 * 1024) << "resident KiB at the peak of the flood";
#endif

  writeFile("/tmp/release", "");
  EXPECT_EQ(caller.answers(2)[1], "ok slow\n");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((!lexists("/tmp/purges") || readFile("/tmp/purges").size() < 63u * 2) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  caller.call("version");
  caller.call("purge", mebibyte);
  caller.call("listQuarantines");
  const auto& answers = caller.answers(5);
  EXPECT_EQ(answers[2], "ok 5");
  EXPECT_EQ(answers[3], "ok purged\n");
  EXPECT_EQ(answers[4], R"(ok {"records":[]})");
  EXPECT_EQ(readFile("/tmp/purges").size(), 64u * 2);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(DaemonProcess::find().pid, daemon.pid);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)idle;
#else
  EXPECT_LE(daemon.residentKiB() - idle, 1024) << "resident KiB when idle before: " << idle;
#endif
}

}  // namespace
}  // namespace vorn::test
