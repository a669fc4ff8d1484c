// Many callers at once, for a long while: every call answered once and rightly, and the daemon
// ends where it started (no zombie, no descriptor or memory left behind).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bus_client.h"
#include "daemon_process.h"
#include "fs.h"

namespace vorn::test {
namespace {

constexpr int kCallers = 16;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// Where memory is measured, the warm-up is the load itself, so that the daemon has reached the
// most threads and heap this load needs at once; whatever grows after that, the calls left behind.
constexpr int kWarmUpCalls = kSanitized ? 300 : 5000;

enum class Kind { Version, List, Unknown, Approval, Quarantine };

Kind kindOfCall(int i) {
  if (i % 100 == 0) return Kind::Quarantine;
  if (i % 25 == 1) return Kind::List;
  if (i % 5 == 2) return Kind::Approval;
  if (i % 5 == 3) return Kind::Unknown;
  return Kind::Version;
}

// Makes one call of the given kind and answers whether its reply was the right one.
bool callRightly(BusClient& client, Kind kind, int caller) {
  switch (kind) {
    case Kind::Version: {
      auto outcome = client.perform("version");
      return outcome.ok && outcome.text == "5";
    }
    case Kind::List: {
      auto outcome = client.perform("listQuarantines");
      return outcome.ok && outcome.text.rfind("{\"records\":[", 0) == 0;
    }
    case Kind::Unknown: {
      auto outcome = client.perform("sideways", "{}");
      return !outcome.ok && outcome.errorName == "ai.vorn.helper.Error.UnknownAction" &&
             outcome.text == "unknown action: sideways";
    }
    case Kind::Approval: {
      const std::string plan = "load-" + std::to_string(caller);
      auto outcome = client.perform(
          "registerApproval", "{\"planId\":\"" + plan +
                                  "\",\"planKind\":\"clean\",\"appPath\":\"\",\"executor\":\"load\",\"ttlSeconds\":60,"
                                  "\"paths\":[{\"path\":\"/Library/Caches/x\",\"action\":\"trash\"}]}");
      return outcome.ok &&
             outcome.text == "{\"ok\":true,\"path\":\"/Library/Application Support/Vorn/Approvals/" + plan + ".json\"}";
    }
    case Kind::Quarantine: {
      auto outcome = client.perform("quarantineSystemLeftovers",
                                    "{\"paths\":[\"/Library/Caches/com.example.gone\"],\"bundleId\":\"com.example.gone\","
                                    "\"appName\":\"Gone\",\"appPath\":\"\",\"uid\":501,\"verifyTeamPaths\":[]}");
      const std::string prefix = "{\"quarantine\":\"";
      const std::string failed =
          "\"failed\":[{\"path\":\"/Library/Caches/com.example.gone\",\"reason\":\"已不存在或无法读取\"}]";
      if (!outcome.ok || outcome.text.rfind(prefix, 0) != 0 || outcome.text.find(failed) == std::string::npos) {
        return false;
      }
      // Deleting what it made keeps the quarantine area, and so every listing, the same size.
      const std::string directory = outcome.text.substr(prefix.size(), outcome.text.find('"', prefix.size()) - prefix.size());
      auto deleted = client.perform("deleteQuarantine", "{\"directory\":\"" + directory + "\"}");
      return deleted.ok && deleted.text == "{\"deleted\":true}";
    }
  }
  return false;
}

// Runs `calls` calls on each of kCallers connections at once; answers how many went wrong.
int load(int calls) {
  std::vector<int> wrong(kCallers, 0);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([c, calls, &wrong] {
      BusClient client;
      for (int i = 0; i < calls; ++i) {
        if (!callRightly(client, kindOfCall(i + c), c)) ++wrong[static_cast<std::size_t>(c)];
      }
    });
  }
  for (auto& caller : callers) caller.join();
  int total = 0;
  for (int n : wrong) total += n;
  return total;
}

TEST(Load, SixteenCallersOfFiveThousandCallsEachLeaveNothingBehind) {
  ASSERT_EQ(load(kWarmUpCalls), 0) << "during warm-up";
  // Idle for a moment, the daemon hands the memory its calls freed back to the system.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const DaemonProcess daemon = DaemonProcess::find();
  ASSERT_GT(daemon.pid, 0);
  const std::size_t descriptors = daemon.openDescriptors();
  const long resident = daemon.residentKiB();

  EXPECT_EQ(load(5000), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));

  EXPECT_EQ(DaemonProcess::find().pid, daemon.pid) << "the daemon was restarted";
  EXPECT_EQ(daemon.children(), std::vector<std::string>{});
  EXPECT_EQ(daemon.openDescriptors(), descriptors);
  // The sanitizers hold freed memory back on purpose; the bound holds for the plain build.
  if (!kSanitized) {
    EXPECT_LE(daemon.residentKiB() - resident, 256) << "resident KiB after warm-up: " << resident;
  }
}

}  // namespace
}  // namespace vorn::test
