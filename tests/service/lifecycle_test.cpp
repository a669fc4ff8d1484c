// The daemon's life without systemd: a stop that answers every call received, the exit once idle,
// and a start that fails saying why. The daemon under test is started here, as this test's child,
// so that its exit status can be read; the bus starts the next one when a call needs it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "async_caller.h"
#include "bus_client.h"
#include "command.h"
#include "fs.h"
#include "sandbox.h"

extern char** environ;

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

constexpr char kDaemon[] = "/usr/libexec/ai.vorn.helper";

// The daemon started by hand with `environment` added to this process's; -1 when it could not be.
pid_t startDaemon(const std::vector<std::string>& environment) {
  std::vector<std::string> texts(environment);
  for (char** variable = environ; *variable != nullptr; ++variable) texts.emplace_back(*variable);
  std::vector<char*> envp;
  for (auto& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(kDaemon), nullptr};
  pid_t pid = -1;
  return ::posix_spawn(&pid, kDaemon, nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

// Whether `pid` comes to own the helper's name within a few seconds.
bool ownsTheName(pid_t pid) {
  BusClient client;
  for (int i = 0; i < 250; ++i) {
    if (client.ownerPid() == pid) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The exit status of child `pid` once it has ended within `limit`; -1 while it still runs.
int exitStatusWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

bool waitFor(const std::string& path) {
  for (int i = 0; i < 500 && !lexists(path); ++i) std::this_thread::sleep_for(20ms);
  return lexists(path);
}

TEST(Lifecycle, ATerminatedDaemonGivesUpItsNameAnswersWhatItReceivedAndExitsZero) {
  installStandIn("/usr/libexec/vorn-helper/periodic", "touch /tmp/periodic-started; sleep 2; echo done");
  const pid_t daemon = startDaemon({"VORN_IDLE_EXIT_SEC=0"});
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(ownsTheName(daemon));
  // A slow call, and two behind it on the same connection that wait their turn.
  AsyncCaller caller;
  caller.call("periodic");
  caller.call("version");
  caller.call("listQuarantines");
  ASSERT_TRUE(waitFor("/tmp/periodic-started"));
  ASSERT_EQ(::kill(daemon, SIGTERM), 0);

  // The name goes at once, while the slow call still runs; a new call starts the next instance.
  BusClient other;
  for (int i = 0; i < 50 && other.ownerPid() == daemon; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(other.ownerPid(), daemon);
  const BusOutcome meanwhile = other.perform("version");
  EXPECT_TRUE(meanwhile.ok);
  EXPECT_EQ(meanwhile.text, "5");
  EXPECT_NE(other.ownerPid(), daemon);
  EXPECT_EQ(exitStatusWithin(daemon, 0ms), -1) << "it left before answering its slow call";

  EXPECT_EQ(caller.answers(3), (std::vector<std::string>{"ok done\n", "ok 5", R"(ok {"records":[]})"}));
  EXPECT_EQ(exitStatusWithin(daemon, 10s), 0);
}

TEST(Lifecycle, SIGINTStopsAnIdleDaemonAtOnce) {
  const pid_t daemon = startDaemon({"VORN_IDLE_EXIT_SEC=0"});
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(ownsTheName(daemon));
  ASSERT_EQ(::kill(daemon, SIGINT), 0);
  EXPECT_EQ(exitStatusWithin(daemon, 5s), 0);
}

TEST(Lifecycle, AnIdleDaemonLeavesOnlyWhenNothingRuns) {
  installStandIn("/usr/libexec/vorn-helper/periodic", "sleep 3; echo done");
  const pid_t daemon = startDaemon({"VORN_IDLE_EXIT_SEC=1"});
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(ownsTheName(daemon));
  BusClient client;
  // A call three times the idle time long keeps it, and so does its answer's moment.
  const BusOutcome slow = client.perform("periodic");
  EXPECT_EQ(slow.text, "done\n");
  EXPECT_EQ(client.ownerPid(), daemon);
  EXPECT_EQ(exitStatusWithin(daemon, 500ms), -1);
  // Then a second without a message ends it, cleanly; the next call starts another.
  EXPECT_EQ(exitStatusWithin(daemon, 5s), 0);
  const BusOutcome next = client.perform("version");
  EXPECT_EQ(next.text, "5");
  EXPECT_NE(client.ownerPid(), daemon);
}

TEST(Lifecycle, NoCallIsLostAroundIdleExits) {
  // Every instance the bus starts leaves after one idle second; calls come about as often.
  const std::string activation = "/usr/share/dbus-1/system-services/ai.vorn.helper.service";
  std::string text = readFile(activation);
  const std::string exec = std::string("Exec=") + kDaemon;
  ASSERT_NE(text.find(exec), std::string::npos);
  text.replace(text.find(exec), exec.size(), std::string("Exec=/usr/bin/env VORN_IDLE_EXIT_SEC=1 ") + kDaemon);
  writeFile(activation, text);
  ASSERT_EQ(runCommand({"/usr/bin/busctl", "--system", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "ReloadConfig"})
                .status,
            0);

  std::mt19937 random(33);
  std::uniform_int_distribution<int> pause(800, 1200);
  std::set<pid_t> instances;
  BusClient watcher;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const CommandOutcome outcome = vornctl("version");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "5\n");
    EXPECT_EQ(outcome.err, "");
    instances.insert(watcher.ownerPid());
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
  }
  EXPECT_GE(instances.size(), 3u) << "the daemon hardly ever left, so the test proved little";
}

TEST(Lifecycle, AStartThatFailsSaysWhyWithASysexitsStatus) {
  struct Case {
    const char* desc;
    std::vector<std::string> argv;
    int status;
    std::string out;
    std::string err;
  };
  BusClient().perform("version");  // an instance owns the name
  const Case cases[] = {
      {"no bus at the address", {"/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/no-such-bus", kDaemon}, 69, "",
       "ai.vorn.helper: cannot connect to the system bus: No such file or directory\n"},
      {"the name already taken", {kDaemon}, 75, "",
       "ai.vorn.helper: cannot own the bus name ai.vorn.helper: File exists\n"},
      {"an idle time that is no number", {"/usr/bin/env", "VORN_IDLE_EXIT_SEC=1m", kDaemon}, 78, "",
       "ai.vorn.helper: VORN_IDLE_EXIT_SEC must be a number of seconds from 0 to 86400\n"},
      {"an unknown argument", {kDaemon, "--serve"}, 64, "",
       "ai.vorn.helper: unknown argument --serve\nusage: ai.vorn.helper [--help | --version]\n"},
      {"--version", {kDaemon, "--version"}, 0, "ai.vorn.helper 1.0\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const CommandOutcome outcome = runCommand(c.argv);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
  const CommandOutcome help = runCommand({kDaemon, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: ai.vorn.helper [--help | --version]\n", 0), 0u);
  EXPECT_NE(help.out.find("VORN_IDLE_EXIT_SEC"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace vorn::test
