// The attacks a local user can make on the daemon's memory, threads and places, each with the
// bound it must keep and a check that others are still served meanwhile.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async_caller.h"
#include "bus_client.h"
#include "command.h"
#include "daemon_process.h"
#include "fs.h"
#include "other_user.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

constexpr char kHoldUntilReleased[] = "while [ ! -e /tmp/release ]; do sleep 0.05; done; ";
constexpr char kLimits[] = "org.freedesktop.DBus.Error.LimitsExceeded too many pending calls";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// ThreadSanitizer runs a thread of its own in the daemon.
#if defined(__SANITIZE_THREAD__)
constexpr long kSanitizerThreads = 1;
#else
constexpr long kSanitizerThreads = 0;
#endif

// The daemon's peak resident memory and threads while it is watched.
class Watch {
 public:
  explicit Watch(const DaemonProcess& daemon) : daemon_(daemon), thread_([this] { run(); }) {}
  ~Watch() { stop(); }
  void stop() {
    watching_ = false;
    if (thread_.joinable()) thread_.join();
    sample();
  }
  long peakKiB() const { return peakKiB_; }
  long peakThreads() const { return peakThreads_; }

 private:
  void run() {
    while (watching_) {
      sample();
      std::this_thread::sleep_for(5ms);
    }
  }
  void sample() {
    peakKiB_ = std::max(peakKiB_.load(), daemon_.residentKiB());
    peakThreads_ = std::max(peakThreads_.load(), daemon_.threads());
  }
  const DaemonProcess daemon_;
  std::atomic<bool> watching_ = true;
  std::atomic<long> peakKiB_ = 0;
  std::atomic<long> peakThreads_ = 0;
  std::thread thread_;
};

std::size_t count(const std::vector<std::string>& answers, const std::string& answer) {
  return static_cast<std::size_t>(std::count(answers.begin(), answers.end(), answer));
}

TEST(Flood, MessagesHeldForOneUserAreBoundedAtArrival) {
  installStandIn("/usr/libexec/vorn-helper/periodic", std::string(kHoldUntilReleased) + "echo slow");
  const DaemonProcess daemon = DaemonProcess::find();
  ASSERT_GT(daemon.pid, 0);
  const std::string large(30 * 1024 * 1024, 'x');
  const std::string mebibyte(1024 * 1024, 'x');

  AsyncCaller caller;
  caller.call("periodic");
  Watch watch(daemon);
  // None of these fits in the user's 8 MiB; each is refused as it arrives and nothing is kept.
  // Each takes seconds to pass through a sanitized daemon; a few show the same.
  constexpr int kLarge = kSanitized ? 2 : 8;
  for (int i = 0; i < kLarge; ++i) caller.call("version", large);
  // Seven of these fit beside the slow call; the rest are refused.
  for (int i = 0; i < 10; ++i) caller.call("version", mebibyte);
  // Those refused are answered at once, though the slow call holds the rest in line.
  const auto& early = caller.answers(static_cast<std::size_t>(kLarge) + 3);
  EXPECT_EQ(count(early, kLimits), static_cast<std::size_t>(kLarge) + 3);
  // Another user's account is its own: a call with a large payload is still taken.
  EXPECT_EQ(callAsOtherUser("version", std::string(100 * 1024, 'y')), "ok 5");
  watch.stop();
  if (!kSanitized) {
    EXPECT_LT(watch.peakKiB(), 64 * 1024) << "resident KiB at the peak";
  }

  writeFile("/tmp/release", "");
  const auto& all = caller.answers(static_cast<std::size_t>(kLarge) + 11);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kLarge) + 11);
  EXPECT_EQ(all[static_cast<std::size_t>(kLarge) + 3], "ok slow\n");
  EXPECT_EQ(count(all, "ok 5"), 7u);
  // With its line empty again, the user is served as before.
  caller.call("version", mebibyte);
  EXPECT_EQ(caller.answers(all.size() + 1).back(), "ok 5");
  EXPECT_EQ(DaemonProcess::find().pid, daemon.pid);
}

TEST(Flood, MessagesHeldBehindAnAuthorizationAreBoundedAlike) {
  // polkit takes three seconds over the user's deletion, as over a prompt nobody answers.
  writePolkitRules(
      "polkit.addRule(function(action, subject) {\n"
      "  if (action.id != \"ai.vorn.helper.delete-quarantine\") return polkit.Result.NOT_HANDLED;\n"
      "  var start = new Date().getTime();\n"
      "  while (new Date().getTime() - start < 3000) {}\n"
      "  return polkit.Result.NO;\n"
      "});\n");
  const pid_t user = startAsUser(kOtherUid, [] {
    AsyncCaller caller;
    const std::string mebibyte(1024 * 1024, 'x');
    caller.call("deleteQuarantine", R"({"directory":"x"})", true);
    for (int i = 0; i < 10; ++i) caller.call("version", mebibyte);
    std::vector<std::string> expected(3, kLimits);
    expected.push_back("org.freedesktop.DBus.Error.AccessDenied not authorized");
    expected.insert(expected.end(), 7, "ok 5");
    const auto& answers = caller.answers(expected.size());
    if (answers == expected) return 0;
    for (const auto& answer : answers) std::fprintf(stderr, "%.80s\n", answer.c_str());
    return 1;
  });
  EXPECT_EQ(waitForChild(user), 0) << "three refused at arrival, the rest answered in order";
}

TEST(Flood, ConnectionsOfOneUserWithALargeInfoPlistAreAdmittedFewAtATime) {
  // Every connection of this process makes the daemon read a list of nearly 4 MiB.
  writeLargeInfoPlist(ownInfoPlist(), 4 * 1024 * 1024 - 4096);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  const DaemonProcess daemon = DaemonProcess::find();
  ASSERT_GT(daemon.pid, 0);

  // The system bus takes at most 256 connections of one user at once.
  const std::size_t kConnections = kSanitized ? 40 : 240;
  Watch watch(daemon);
  std::vector<std::unique_ptr<AsyncCaller>> callers;
  for (std::size_t i = 0; i < kConnections; ++i) {
    callers.push_back(std::make_unique<AsyncCaller>());
    callers.back()->call("version");
  }
  // Another user is admitted and answered in the meantime.
  EXPECT_EQ(callAsOtherUser("version"), "ok 5");
  std::size_t answered = 0;
  for (auto& caller : callers) answered += count(caller->answers(1), "ok 5");
  watch.stop();
  EXPECT_EQ(answered, kConnections) << "first answer: " << callers.front()->answers(1).front();
  EXPECT_LE(watch.peakThreads(), 17 + kSanitizerThreads) << "the bus thread and sixteen workers";
  if (!kSanitized) {
    EXPECT_LT(watch.peakKiB(), 64 * 1024) << "resident KiB at the peak";
  }
  EXPECT_EQ(DaemonProcess::find().pid, daemon.pid);
}

TEST(Flood, TheDaemonAnswersOnWhenItCanHaveNoMoreMemoryMapped) {
  // A sanitizer's own allocator ends the process by design when it cannot map memory.
  if (kSanitized) GTEST_SKIP() << "under a sanitizer, mapping failures end the process by design";
  installStandIn("/usr/libexec/vorn-helper/purge", std::string(kHoldUntilReleased) + "echo purged");
  const DaemonProcess daemon = DaemonProcess::find();
  ASSERT_GT(daemon.pid, 0);
  std::vector<std::unique_ptr<AsyncCaller>> callers;
  for (int i = 0; i < 20; ++i) {
    callers.push_back(std::make_unique<AsyncCaller>());
    callers.back()->call("version");
    EXPECT_EQ(callers.back()->answers(1)[0], "ok 5");
  }
  // Root's own limits are no bar to root, but the size of its address space is: no new thread
  // stack, and hardly any heap, can be mapped any more.
  const std::string status = readFile("/proc/" + std::to_string(daemon.pid) + "/status");
  const std::size_t at = status.find("VmSize:");
  ASSERT_NE(at, std::string::npos);
  const rlim_t size = std::stoul(status.substr(at + 7)) * 1024;
  rlimit before{};
  ASSERT_EQ(::prlimit(daemon.pid, RLIMIT_AS, nullptr, &before), 0);
  const rlimit lowered{size + 1024 * 1024, before.rlim_max};
  ASSERT_EQ(::prlimit(daemon.pid, RLIMIT_AS, &lowered, nullptr), 0);

  for (auto& caller : callers) caller->call("purge");
  for (auto& caller : callers) caller->call("version");
  writeFile("/tmp/release", "");
  // Whatever each call could do with so little, every one is answered.
  for (auto& caller : callers) {
    const auto& answers = caller->answers(3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], "ok 5");
  }
  ASSERT_EQ(::prlimit(daemon.pid, RLIMIT_AS, &before, nullptr), 0);
  EXPECT_EQ(DaemonProcess::find().pid, daemon.pid);
  BusClient after;
  EXPECT_EQ(after.perform("purge").text, "purged\n");
  EXPECT_EQ(after.perform("version").text, "5");
}

TEST(Flood, AGrantedUserIsAuthorizedWhileOthersFloodThePolicyAuthority) {
  writePolkitRules(polkitRule("ai.vorn.helper.quarantine", "YES") +
                   "polkit.addRule(function(action, subject) {\n"
                   "  if (action.id == \"ai.vorn.helper.quarantine\" && subject.user != \"nobody\") "
                   "return polkit.Result.NO;\n});\n");
  // polkitd starts on the first question, outside the flood.
  EXPECT_EQ(callAsOtherUser("listQuarantines"), R"(ok {"records":[]})");
  // Users the system knows: the bus takes no connection of a user without an account.
  constexpr unsigned kUsers[] = {1, 2, 3, 5};
  const int kConnections = kSanitized ? 20 : 60;
  constexpr std::size_t kCalls = 4;
  // Each flooding user has a process of its own, so that every connection belongs to that user.
  std::vector<pid_t> flooders;
  for (unsigned uid : kUsers) {
    flooders.push_back(startAsUser(uid, [&, uid] {
      std::vector<std::unique_ptr<AsyncCaller>> callers;
      for (int i = 0; i < kConnections; ++i) {
        callers.push_back(std::make_unique<AsyncCaller>());
        for (std::size_t c = 0; c < kCalls; ++c) callers.back()->call("listQuarantines");
      }
      for (auto& caller : callers) {
        const auto& answers = caller->answers(kCalls);
        if (count(answers, "org.freedesktop.DBus.Error.AccessDenied not authorized") != kCalls) {
          std::fprintf(stderr, "user %u: %s\n", uid, answers.empty() ? "no answer" : answers.back().c_str());
          return 1;
        }
      }
      return 0;
    }));
  }
  std::vector<std::string> granted;
  for (int i = 0; i < 10; ++i) granted.push_back(callAsOtherUser("listQuarantines"));
  int refusedRightly = 0;
  for (pid_t flooder : flooders) refusedRightly += waitForChild(flooder) == 0;
  EXPECT_EQ(granted, std::vector<std::string>(10, R"(ok {"records":[]})"));
  EXPECT_EQ(refusedRightly, 4) << "an ungranted user's calls are refused all the same";
}

}  // namespace
}  // namespace vorn::test
