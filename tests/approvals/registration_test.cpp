// "registerApproval" over the real bus: which requests are refused with which text, and what an
// accepted one leaves on disk.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "approval_plan.h"
#include "bus_client.h"
#include "fs.h"

namespace vorn::test {
namespace {

// A bus-level error fails the test, yet the text is still returned. Refusals arrive as successful
// calls whose text carries "ok":false, which is how the refusal cases below compare replies.
std::string registerPayload(BusClient& client, const std::string& payload) {
  auto outcome = client.perform("registerApproval", payload);
  EXPECT_TRUE(outcome.ok) << outcome.errorName << ": " << outcome.text;
  return outcome.text;
}

// Registers `plan` and checks the reply, the file's exact bytes, its mode and that it is the only
// entry of the approvals directory.
void expectRecorded(BusClient& client, const Plan& plan) {
  // Clock reads before and after the call bound approvedAt, since the helper stamps it itself.
  const std::int64_t before = nowSeconds();
  const std::string reply = registerPayload(client, plan.payload());
  const std::int64_t after = nowSeconds();
  ASSERT_EQ(reply, R"({"ok":true,"path":")" + plan.file() + R"("})");

  const std::string bytes = readFile(plan.file());
  // nlohmann::json::parse throws on malformed bytes, which fails the test here.
  const auto written = nlohmann::json::parse(bytes);
  const std::int64_t approvedAt = written.at("approvedAt").get<std::int64_t>();
  EXPECT_GE(approvedAt, before);
  EXPECT_LE(approvedAt, after);
  // plan.ttlSeconds is a JSON value, so a ttl written as 60.0 still compares as 60.
  EXPECT_EQ(written.at("expiresAt").get<std::int64_t>() - approvedAt, plan.ttlSeconds.get<std::int64_t>());
  // fileText needs approvedAt because that is the only value the test cannot know in advance.
  EXPECT_EQ(bytes, plan.fileText(approvedAt));
  EXPECT_EQ(modeOf(plan.file()), 0644);
  struct stat st {};
  ASSERT_EQ(::lstat(plan.file().c_str(), &st), 0);
  // Owned by root whoever registers.
  EXPECT_EQ(st.st_uid, 0u);
  // The modification time carries the expiry: approvedAt 1700000000 with ttl 300 leaves an mtime
  // of 1700000300.
  EXPECT_EQ(st.st_mtim.tv_sec, written.at("expiresAt").get<std::int64_t>());
  // The directory holds only the plan's file, so no temporary file from the write remains.
  EXPECT_EQ(listNames(kApprovalsDir), std::vector<std::string>{plan.planId + ".json"});
}

struct AcceptedCase {
  const char* desc;
  std::function<void(Plan&)> change;
};

// Each case sits at an upper or lower limit the refusal cases overstep by one.
TEST(Registration, AcceptedPlansAreRecordedInTheirFile) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // The executor limit counts user-perceived characters. 64 copies of "e" plus a combining mark
  // are 128 code points, yet they pass while 65 copies fail, so neither bytes nor code points are
  // counted.
  const AcceptedCase cases[] = {
      {"the default plan", [](Plan&) {}},
      {"an uninstall plan with an empty appPath",
       [](Plan& p) {
         p.planKind = "uninstall";
         // An empty appPath passes for uninstall as well as for clean.
         p.appPath = "";
       }},
      {"a plan id of 128 characters", [](Plan& p) { p.planId = repeat("aZ9. _-8", 16); }},
      {"a plan id with spaces", [](Plan& p) { p.planId = "my plan 2"; }},
      {"a plan id of two full stops", [](Plan& p) { p.planId = ".."; }},
      {"64 ASCII executor characters", [](Plan& p) { p.executor = repeat("x", 64); }},
      {"64 two-byte executor characters", [](Plan& p) { p.executor = repeat("\xC3\xA9", 64); }},
      {"64 Chinese executor characters", [](Plan& p) { p.executor = repeat("清", 64); }},
      {"64 letters with combining marks", [](Plan& p) { p.executor = repeat("e\xCC\x81", 64); }},
      {"64 family emoji", [&family](Plan& p) { p.executor = repeat(family, 64); }},
      {"ttl 60", [](Plan& p) { p.ttlSeconds = 60; }},
      {"ttl 600", [](Plan& p) { p.ttlSeconds = 600; }},
      {"ttl written as 60.0", [](Plan& p) { p.ttlSeconds = 60.0; }},
      {"500 entries", [](Plan& p) { p.paths = manyEntries(500); }},
      {"dev and ino at both ends of their range, and absent",
       [](Plan& p) {
         // dev and ino of 0 and UINT64_MAX both pass, and each may be absent on its own.
         p.paths = {{"/Library/Caches/a", "trash", UINT64_MAX, UINT64_MAX},
                    {"/Library/Caches/b", "remove", 0, 0},
                    {"/Library/Caches/c", "quarantine", {}, {}},
                    {"/Library/Caches/d", "trash", {}, 7}};
       }},
      {"entries that do not exist, under a blank and non-ASCII names",
       [](Plan& p) {
         p.appPath = "/Applications/Vorn Cleaner 清理.app";
         // Entries need not exist on disk; blanks, non-ASCII text and names such as "..z" pass.
         p.paths = {{"/nonexistent/清理/x y", "remove", {}, {}}, {"/nonexistent/.hidden/..z", "trash", 1, 2}};
       }},
  };
  // One bus connection serves all cases.
  BusClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // Wiping the tree gives each case a fresh start, so the directory modes checked below come
    // from this registration alone.
    removeAll("/Library");
    Plan plan;
    c.change(plan);
    expectRecorded(client, plan);
    // Every directory the helper creates gets mode 0755.
    for (const std::string& dir : {std::string("/Library"), std::string("/Library/Application Support"), kVornDir, kApprovalsDir}) {
      EXPECT_EQ(modeOf(dir), 0755) << dir;
    }
  }
}

// Members arrive in reverse order with extras, yet the file is written in the fixed order.
TEST(Registration, WritesTheFileByteForByte) {
  // Unknown members are dropped, control characters other than the refused ones are kept (escaped),
  // null dev reads as absent, and the largest dev and ino are written back digit for digit.
  const std::string payload =
      R"({"extra":1,"paths":[{"path":"/tmp/a\tb","action":"trash","dev":null,"ino":18446744073709551615,"x":[]},)"
      R"({"path":"/tmp/c","action":"remove","dev":18446744073709551615}],"ttlSeconds":120,"executor":"bell\u0007",)"
      R"("appPath":"","planKind":"uninstall","planId":"Plan_9"})";
  BusClient client;
  EXPECT_EQ(registerPayload(client, payload),
            R"({"ok":true,"path":"/Library/Application Support/Vorn/Approvals/Plan_9.json"})");
  const std::string bytes = readFile(kApprovalsDir + "/Plan_9.json");
  // approvedAt is read back because it is the helper's clock; expiresAt must then be approvedAt +
  // 120.
  const std::int64_t approvedAt = nlohmann::json::parse(bytes).at("approvedAt").get<std::int64_t>();
  EXPECT_EQ(bytes, R"({"schema":"vorn.execution_approval.v1","planId":"Plan_9","planKind":"uninstall","appPath":"",)"
                   R"("executor":"bell\u0007","approvedBy":0,"approvedAt":)" +
                       std::to_string(approvedAt) + R"(,"expiresAt":)" + std::to_string(approvedAt + 120) +
                       R"(,"paths":[{"path":"/tmp/a\tb","action":"trash","ino":18446744073709551615},)"
                       R"({"path":"/tmp/c","action":"remove","dev":18446744073709551615}]})");
}

struct RefusalCase {
  const char* desc;
  std::string payload;
  std::string reply;
};

// The "wins over" cases fix the order of checks: type and shape first, then planId, planKind,
// executor and entry count, ttl, appPath, and last each entry.
TEST(Registration, RefusalsNameTheEarliestBrokenRuleAndWriteNothing) {
  // Each reply is the full JSON text; the non-ASCII messages are compared byte for byte.
  const std::string invalid = R"({"ok":false,"error":"invalid payload"})";
  const std::string badPlanId = R"({"ok":false,"error":"planId 非法"})";
  const std::string badKind = R"({"ok":false,"error":"planKind 非法"})";
  const std::string badCount = R"({"ok":false,"error":"executor/paths 数量非法"})";
  const std::string badTtl = R"({"ok":false,"error":"ttl 必须在 60...600 秒"})";
  const std::string badApp = R"({"ok":false,"error":"appPath 非法"})";
  // The path is embedded as JSON text, so a path holding a line feed is expected as backslash-n.
  auto badEntry = [](const std::string& path) { return R"({"ok":false,"error":"路径或 action 非法：)" + path + "\"}"; };
  // Entries 3, 4 and 5 are all invalid, but only /a/3 is named, so entries are checked in order
  // and the first failure ends the check.
  const std::string fiveEntriesThirdBad = payloadWith([](Plan& p) {
    p.paths = {{"/a/1", "trash", {}, {}},
               {"/a/2", "remove", {}, {}},
               {"/a/3", "delete", {}, {}},
               {"a/4", "trash", {}, {}},
               {"/a/5", "shred", {}, {}}};
  });

  const RefusalCase cases[] = {
      {"not JSON", "plan-1", invalid},
      {"an empty payload", "", invalid},
      {"a JSON array", "[]", invalid},
      {"appPath missing",
       R"({"planId":"p","planKind":"clean","executor":"e","ttlSeconds":60,"paths":[{"path":"/a","action":"trash"}]})",
       invalid},
      {"ttl as a string", payloadWith([](Plan& p) { p.ttlSeconds = "300"; }), invalid},
      {"ttl 60.5", payloadWith([](Plan& p) { p.ttlSeconds = 60.5; }), invalid},
      {"a negative dev", R"({"planId":"p","planKind":"clean","appPath":"","executor":"e","ttlSeconds":60,)"
                         R"("paths":[{"path":"/a","action":"trash","dev":-1}]})",
       invalid},
      {"a wrong type wins over a bad plan id", payloadWith([](Plan& p) {
         // The non-numeric ttl makes reading fail, so the slash in the plan id is never judged.
         p.planId = "a/b";
         p.ttlSeconds = "60";
       }),
       invalid},

      {"an empty plan id", payloadWith([](Plan& p) { p.planId = ""; }), badPlanId},
      {"a plan id of 129 characters", payloadWith([](Plan& p) { p.planId = repeat("a", 129); }), badPlanId},
      {"a plan id with a slash", payloadWith([](Plan& p) { p.planId = "../etc/passwd"; }), badPlanId},
      {"a plan id with a colon", payloadWith([](Plan& p) { p.planId = "a:b"; }), badPlanId},
      {"a plan id with a non-ASCII letter", payloadWith([](Plan& p) { p.planId = "caf\xC3\xA9"; }), badPlanId},
      {"a plan id with CR LF", payloadWith([](Plan& p) { p.planId = "a\r\nb"; }), badPlanId},
      {"a bad plan id wins over a bad ttl", payloadWith([](Plan& p) {
         p.planId = "a b/c";
         // A ttl of 5 is out of range, yet the plan id error is reported.
         p.ttlSeconds = 5;
       }),
       badPlanId},

      {"plan kind in capitals", payloadWith([](Plan& p) { p.planKind = "CLEAN"; }), badKind},
      {"plan kind capitalised", payloadWith([](Plan& p) { p.planKind = "Uninstall"; }), badKind},
      {"plan kind with a trailing blank", payloadWith([](Plan& p) { p.planKind = "clean "; }), badKind},
      {"a bad kind wins over an empty executor", payloadWith([](Plan& p) {
         p.planKind = "scrub";
         // An empty executor would fail the count rule, yet the kind error comes first.
         p.executor = "";
       }),
       badKind},

      {"an empty executor", payloadWith([](Plan& p) { p.executor = ""; }), badCount},
      {"65 ASCII executor characters", payloadWith([](Plan& p) { p.executor = repeat("x", 65); }), badCount},
      {"65 Chinese executor characters", payloadWith([](Plan& p) { p.executor = repeat("清", 65); }), badCount},
      {"65 letters with combining marks", payloadWith([](Plan& p) { p.executor = repeat("e\xCC\x81", 65); }),
       badCount},
      {"no entries", payloadWith([](Plan& p) { p.paths.clear(); }), badCount},
      {"501 entries", payloadWith([](Plan& p) { p.paths = manyEntries(501); }), badCount},
      {"no entries wins over ttl 59", payloadWith([](Plan& p) {
         p.paths.clear();
         // Empty paths fail the count rule before the ttl range is checked.
         p.ttlSeconds = 59;
       }),
       badCount},

      {"ttl 59", payloadWith([](Plan& p) { p.ttlSeconds = 59; }), badTtl},
      {"ttl 601", payloadWith([](Plan& p) { p.ttlSeconds = 601; }), badTtl},
      {"ttl 0", payloadWith([](Plan& p) { p.ttlSeconds = 0; }), badTtl},
      {"ttl -60", payloadWith([](Plan& p) { p.ttlSeconds = -60; }), badTtl},
      {"the lowest ttl", payloadWith([](Plan& p) { p.ttlSeconds = INT64_MIN; }), badTtl},
      {"a bad ttl wins over a bad appPath", payloadWith([](Plan& p) {
         p.ttlSeconds = 601;
         // Both are wrong; the ttl rule is checked before appPath.
         p.appPath = "/";
       }),
       badTtl},

      {"appPath the root", payloadWith([](Plan& p) { p.appPath = "/"; }), badApp},
      {"a relative appPath", payloadWith([](Plan& p) { p.appPath = "Applications/X.app"; }), badApp},
      {"appPath ending in a slash", payloadWith([](Plan& p) { p.appPath = "/Applications/X.app/"; }), badApp},
      {"appPath with a dot component", payloadWith([](Plan& p) { p.appPath = "/Applications/./X.app"; }), badApp},
      {"appPath with a dot-dot component", payloadWith([](Plan& p) { p.appPath = "/Applications/../etc"; }),
       badApp},
      {"appPath with a doubled slash", payloadWith([](Plan& p) { p.appPath = "/Applications//X.app"; }), badApp},
      {"a bad appPath wins over a bad entry", payloadWith([](Plan& p) {
         p.appPath = "X.app";
         // The bad action in the first entry is never reached because appPath fails first.
         p.paths[0].action = "burn";
       }),
       badApp},

      {"an entry for the root", payloadWith([](Plan& p) { p.paths[0].path = "/"; }), badEntry("/")},
      {"a relative entry", payloadWith([](Plan& p) { p.paths[0].path = "tmp/x"; }), badEntry("tmp/x")},
      {"an entry with a dot-dot component", payloadWith([](Plan& p) { p.paths[0].path = "/a/../b"; }),
       badEntry("/a/../b")},
      {"an entry with a line feed", payloadWith([](Plan& p) { p.paths[0].path = "/a\nb"; }), badEntry("/a\\nb")},
      {"an action in capitals", payloadWith([](Plan& p) { p.paths[0].action = "Trash"; }),
       badEntry("/Users/a/Library/Caches/com.example.app")},
      {"an empty action", payloadWith([](Plan& p) { p.paths[0].action = ""; }),
       badEntry("/Users/a/Library/Caches/com.example.app")},
      {"a good entry, then a bad one", payloadWith([](Plan& p) { p.paths.push_back({"/b/", "trash", 1, 2}); }),
       badEntry("/b/")},
      {"the third of five entries fails first", fiveEntriesThirdBad, badEntry("/a/3")},
  };
  BusClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(registerPayload(client, c.payload), c.reply);
    // A refusal must not even create /Library.
    EXPECT_FALSE(lexists("/Library"));
  }
}

using Modes = std::vector<std::pair<std::string, int>>;

// `after` lists the modes expected once registration has run.
struct DirectoryCase {
  const char* desc;
  Modes before;  // directories made beforehand, parents first
  Modes after;
};

// Case one: a 0700 /Library is kept, and its missing descendants are made 0755. Case two: every
// directory already exists, and its mode is untouched, even 0700.
TEST(Registration, CreatesMissingDirectories0755AndLeavesExistingOnesAlone) {
  const DirectoryCase cases[] = {
      {"only /Library exists", {{"/Library", 0700}},
       {{"/Library", 0700}, {"/Library/Application Support", 0755}, {kVornDir, 0755}, {kApprovalsDir, 0755}}},
      {"the approvals directory exists",
       {{"/Library", 0755}, {"/Library/Application Support", 0711}, {kVornDir, 0750}, {kApprovalsDir, 0700}},
       {{"/Library/Application Support", 0711}, {kVornDir, 0750}, {kApprovalsDir, 0700}}},
  };
  BusClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    removeAll("/Library");
    // Made with the given mode so the test can see the helper leaves it.
    for (const auto& [dir, mode] : c.before) makeDirectories(dir, static_cast<mode_t>(mode));
    // Plan{} is the default plan, whose id is used by the failure cases too.
    expectRecorded(client, Plan{});
    for (const auto& [dir, mode] : c.after) EXPECT_EQ(modeOf(dir), mode) << dir;
  }
}

// The older file is 180000 bytes at mode 0600. Matching exact bytes after the new write shows
// nothing of the old tail remains and the mode becomes 0644.
TEST(Registration, ReplacesTheFileOfTheSamePlanWhole) {
  BusClient client;
  Plan first;
  writeFile(first.file(), repeat("an older approval ", 10000), 0600);
  expectRecorded(client, first);

  Plan second;
  second.planKind = "uninstall";
  second.executor = "another";
  second.ttlSeconds = 60;
  second.paths = manyEntries(2);
  ::chmod(second.file().c_str(), 0600);
  // This plan is much shorter than the first, so any leftover bytes would break the byte match.
  expectRecorded(client, second);
}

// `check` confirms what stands in the way was left as it was.
struct FailureCase {
  const char* desc;
  std::function<void()> prepare;
  std::string reply;
  std::function<void()> check;
};

// Error texts are the system's strerror messages, "Not a directory" for ENOTDIR and "Is a
// directory" for EISDIR.
TEST(Registration, PlatformFailuresAreToldAndWriteNoFile) {
  const FailureCase cases[] = {
      {"a file stands at the approvals directory", [] { writeFile(kApprovalsDir, "not a directory"); },
       R"({"ok":false,"error":"Not a directory"})",
       [] { EXPECT_EQ(readFile(kApprovalsDir), "not a directory"); }},
      {"a file stands at a parent", [] { writeFile(kVornDir, "not a directory"); },
       R"({"ok":false,"error":"Not a directory"})", [] { EXPECT_EQ(readFile(kVornDir), "not a directory"); }},
      {"a directory stands at the file's path",
       [] { writeFile(Plan{}.file() + "/inside", "kept"); }, R"({"ok":false,"error":"Is a directory"})",
       [] {
         // The blocking directory and its contents are left in place.
         EXPECT_EQ(readFile(Plan{}.file() + "/inside"), "kept");
         // Apart from the blocking directory, nothing else, such as a temporary file, is left
         // behind.
         EXPECT_EQ(listNames(kApprovalsDir), std::vector<std::string>{"plan-1.json"});
       }},
  };
  BusClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // Each case starts from an empty tree so only its own obstacle is present.
    removeAll("/Library");
    c.prepare();
    // The failure arrives as "ok":false text on a successful call, like a refusal.
    EXPECT_EQ(registerPayload(client, Plan{}.payload()), c.reply);
    c.check();
  }
}

}  // namespace
}  // namespace vorn::test
