// "registerApproval" against hostile payloads and concurrent callers, over the real bus.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "approval_plan.h"
#include "bus_client.h"
#include "fs.h"

namespace vorn::test {
namespace {

// One payload and the exact reply text expected back over the bus.
struct HostileCase {
  const char* desc;
  std::string payload;
  std::string reply;
};

// The default plan with an unknown member "pad" in front, padded to exactly `size` bytes.
std::string paddedTo(std::size_t size) {
  // substr(1) drops the request's opening brace so the pad member can be spliced in front, and the
  // run of 'p' bytes makes the total exactly `size`. `size` must be at least head.size() +
  // tail.size().
  const std::string request = Plan{}.payload();
  const std::string head = R"({"pad":")";
  const std::string tail = "\"," + request.substr(1);
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// The payload bound: paddedTo(kMiB) must be read, and paddedTo(kMiB + 1) must be refused.
constexpr std::size_t kMiB = 1024 * 1024;

// In every case the bus call itself succeeds and carries the refusal as its reply, and
// lexists("/Library") stays false afterwards, so not even parent directories are created.
TEST(HostileInput, EachPayloadGetsItsRefusalAndNothingIsWritten) {
  const std::string invalid = R"({"ok":false,"error":"invalid payload"})";
  const std::string request = Plan{}.payload();
  const std::string thirtyMiB(30u << 20, 'x');
  // Well-formed nesting a million levels deep, so only the depth limit, not a syntax error, can
  // refuse it.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');

  const HostileCase cases[] = {
      {"30 MiB that is not JSON", thirtyMiB, invalid},
      // A payload over 1 MiB is not read at all, whatever it holds.
      {"a 30 MiB executor", payloadWith([&](Plan& p) { p.executor = thirtyMiB; }), invalid},
      {"an accepted plan padded to 1 MiB and one byte", paddedTo(kMiB + 1), invalid},
      {"an unknown member nested a million levels deep", R"({"x":)" + deep + "," + request.substr(1), invalid},
      {"a plan id nested a million levels deep",
       R"({"planId":)" + std::string(1000000, '[') + R"("p")" + std::string(1000000, ']') + "," +
           request.substr(request.find("\"planKind\"")),
       invalid},
      {"100,000 paths", payloadWith([](Plan& p) { p.paths = manyEntries(100000); }), invalid},
      {"501 paths", payloadWith([](Plan& p) { p.paths = manyEntries(501); }),
       R"({"ok":false,"error":"executor/paths 数量非法"})"},
      {"ttlSeconds of 1e400", R"({"ttlSeconds":1e400,)" + request.substr(1), invalid},
      {"a plan id of 100,000 characters", payloadWith([](Plan& p) { p.planId = std::string(100000, 'a'); }),
       R"({"ok":false,"error":"planId 非法"})"},
      {"a raw control character inside a text", R"({"planId":"a)" "\x01" R"(",)" + request.substr(1), invalid},
      {"a raw control character between members", "{\x01" + request.substr(1), invalid},
      {"a control character in the plan id", payloadWith([](Plan& p) { p.planId = "plan\x01"; }),
       R"({"ok":false,"error":"planId 非法"})"},
      {"a NUL in the plan id", payloadWith([](Plan& p) { p.planId = std::string("plan\0.json", 10); }),
       R"({"ok":false,"error":"planId 非法"})"},
      {"a control character in the plan kind", payloadWith([](Plan& p) { p.planKind = "clean\x7F"; }),
       R"({"ok":false,"error":"planKind 非法"})"},
      {"65 control characters as executor", payloadWith([](Plan& p) { p.executor = std::string(65, '\x01'); }),
       R"({"ok":false,"error":"executor/paths 数量非法"})"},
      {"a line feed in appPath", payloadWith([](Plan& p) { p.appPath = "/Applications/X.app\n"; }),
       R"({"ok":false,"error":"appPath 非法"})"},
      {"a NUL in appPath", payloadWith([](Plan& p) { p.appPath = std::string("/Applications/X\0.app", 20); }),
       R"({"ok":false,"error":"appPath 非法"})"},
      {"a NUL in an entry", payloadWith([](Plan& p) { p.paths[0].path = std::string("/etc\0/x", 7); }),
       R"({"ok":false,"error":"路径或 action 非法：/etc\u0000/x"})"},
      {"a control character in an action", payloadWith([](Plan& p) { p.paths[0].action = "trash\x1B"; }),
       R"({"ok":false,"error":"路径或 action 非法：/Users/a/Library/Caches/com.example.app"})"},
  };
  // One client serves every case, so after each refusal the connection must still work for the
  // next call.
  BusClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    auto outcome = client.perform("registerApproval", c.payload);
    EXPECT_TRUE(outcome.ok) << outcome.errorName;
    EXPECT_EQ(outcome.text, c.reply);
    EXPECT_FALSE(lexists("/Library"));
  }
}

// The boundary case: exactly 1 MiB is read, written and given mode 0644, while one byte more is
// refused above; the unknown pad member is ignored.
TEST(HostileInput, APayloadOfExactly1MiBIsRead) {
  const std::string payload = paddedTo(kMiB);
  ASSERT_EQ(payload.size(), kMiB);
  BusClient client;
  auto outcome = client.perform("registerApproval", payload);
  EXPECT_TRUE(outcome.ok) << outcome.errorName;
  EXPECT_EQ(outcome.text, R"({"ok":true,"path":")" + Plan{}.file() + R"("})");
  EXPECT_EQ(modeOf(Plan{}.file()), 0644);
}

// Three threads make 15 calls each, 45 registrations of the same planId racing on one file. Every
// call must succeed. Afterwards the file must equal byte for byte what one single call would have
// written, with mode 0644 and no other name in the Approvals directory.
TEST(HostileInput, ConcurrentRegistrationsOfOnePlanLeaveOneWholeRecord) {
  constexpr int kCallers = 3;
  constexpr int kCallsEach = 15;
  auto planFor = [](int caller, int call) {
    Plan plan;
    plan.executor = "caller-" + std::to_string(caller) + "-" + std::to_string(call);
    // Callers send 50, 51 or 52 entries, so their files differ in length and an interleaving of
    // two writers would match no expected text.
    plan.paths = manyEntries(50 + caller);
    return plan;
  };

  std::vector<std::vector<std::string>> replies(kCallers);
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&, caller] {
      BusClient client;
      for (int call = 0; call < kCallsEach; ++call) {
        replies[caller].push_back(client.perform("registerApproval", planFor(caller, call).payload()).text);
      }
    });
  }
  for (auto& thread : callers) thread.join();

  const std::string ok = R"({"ok":true,"path":")" + Plan{}.file() + R"("})";
  for (const auto& texts : replies) {
    for (const auto& text : texts) EXPECT_EQ(text, ok);
  }
  const std::string bytes = readFile(Plan{}.file());
  const auto written = nlohmann::json::parse(bytes);
  // The executor names the call whose record remains, for example "caller-2-14", and the expected
  // plan is rebuilt from it.
  const std::string executor = written.at("executor").get<std::string>();
  int caller = -1, call = -1;
  ASSERT_EQ(std::sscanf(executor.c_str(), "caller-%d-%d", &caller, &call), 2) << executor;
  // approvedAt is read back from the file, because it is set at write time. approvedBy keeps
  // fileText's default of 0, so the file must record user 0.
  EXPECT_EQ(bytes, planFor(caller, call).fileText(written.at("approvedAt").get<std::int64_t>()));
  EXPECT_EQ(modeOf(Plan{}.file()), 0644);
  EXPECT_EQ(listNames(kApprovalsDir), std::vector<std::string>{"plan-1.json"});
}

}  // namespace
}  // namespace vorn::test
