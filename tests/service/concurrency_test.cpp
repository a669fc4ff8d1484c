// Serving several callers at once, and callers that go away.

#include <dirent.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus_client.h"
#include "command.h"
#include "daemon_process.h"
#include "fs.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::string& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!lexists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(Concurrency, ASlowCallerNeverDelaysAnother) {
  installStandIn("/usr/libexec/vorn-helper/periodic", "sleep 3; echo done");
  std::atomic<bool> slowFinished = false;
  std::thread slow([&] {
    EXPECT_EQ(resultOf(vornctl("periodic")), "done\n");
    slowFinished = true;
  });
  std::this_thread::sleep_for(300ms);  // let the slow call reach its tool
  BusClient other;
  for (int i = 0; i < 50; ++i) {
    auto outcome = other.perform("version");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.text, "5");
  }
  EXPECT_FALSE(slowFinished) << "50 version calls of another caller waited for the slow tool";
  slow.join();
}

TEST(Concurrency, CallsOfOneCallerAreAnsweredInOrder) {
  installStandIn("/usr/libexec/vorn-helper/periodic", "sleep 1; echo periodic");
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_open_system(&bus), 0);
  std::vector<std::string> answers;
  auto record = [](sd_bus_message* reply, void* into, sd_bus_error*) -> int {
    const char* text = nullptr;
    if (sd_bus_message_read(reply, "s", &text) >= 0) static_cast<std::vector<std::string>*>(into)->push_back(text);
    return 0;
  };
  // The slow call goes first; the quick ones behind it on the same connection must wait for it.
  for (const char* action : {"periodic", "version", "listQuarantines", "version"}) {
    ASSERT_GE(sd_bus_call_method_async(bus, nullptr, "ai.vorn.helper", "/ai/vorn/helper", "ai.vorn.helper", "Perform",
                                       record, &answers, "ss", action, ""),
              0);
  }
  while (answers.size() < 4) {
    int r = sd_bus_process(bus, nullptr);
    ASSERT_GE(r, 0);
    if (r == 0) {
      ASSERT_GE(sd_bus_wait(bus, UINT64_MAX), 0);
    }
  }
  sd_bus_flush_close_unref(bus);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], "periodic\n");
  EXPECT_EQ(answers[1], "5");
  EXPECT_EQ(answers[3], "5");
}

TEST(Concurrency, ACallerThatLeavesMidCallLeavesNoZombie) {
  installStandIn("/usr/libexec/vorn-helper/periodic", "touch /tmp/periodic-started; sleep 1; touch /tmp/periodic-finished");
  const DaemonProcess daemon = DaemonProcess::find();
  ASSERT_GT(daemon.pid, 0);
  // The caller is killed once its tool runs, whatever the machine's speed.
  auto killed = runCommand({"/bin/sh", "-c",
                            appVornctl() + " periodic & caller=$!\n"
                                           "while [ ! -e /tmp/periodic-started ]; do sleep 0.01; done\n"
                                           "kill -KILL $caller; wait $caller"});
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  ASSERT_TRUE(waitFor("/tmp/periodic-finished", 10s));
  // The reply to the vanished caller goes nowhere; the tool must still be waited for.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!daemon.children().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(daemon.children(), std::vector<std::string>{});
  EXPECT_EQ(resultOf(vornctl("version")), "5");
  EXPECT_EQ(DaemonProcess::find().pid, daemon.pid);
}

TEST(Daemon, WritesNothingOfItsOwn) {
  installStandIn("/usr/libexec/vorn-helper/purge", "echo to-stdout; echo to-stderr >&2");
  vornctl("purge");
  vornctl("nonsense");
  vornctl("version", "", placeVornctl("/usr/local/bin/vornctl"));
  // Everything on the bus's standard error (which the daemon inherits) comes from the bus itself.
  std::istringstream log(busLog());
  for (std::string line; std::getline(log, line);) {
    EXPECT_EQ(line.rfind("dbus-daemon[", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace vorn::test
