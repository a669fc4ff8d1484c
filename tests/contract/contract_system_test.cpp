// The published contract against the running daemon: the requests it refuses as malformed are the
// ones its JSON Schemas refuse, every reply and file of a round through the actions validates, and
// the installed interface file is what the object introspects, every interface of which the bus
// policy lets callers reach.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bus_client.h"
#include "fs.h"
#include "other_user.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

// Install locations the tests check against; restore and delete payloads are built under
// kQuarantineRoot, which must not exist after the refusal cases.
const std::string kSchemas = "/usr/share/ai.vorn.helper/schemas";
const std::string kInterfaceFile = "/usr/share/dbus-1/interfaces/ai.vorn.helper.xml";
const std::string kQuarantineRoot = "/Library/Application Support/Vorn/Quarantine";
const std::string kCache = "/Library/Caches/com.example.app";

// Falls back to the working directory when VORN_SOURCE_DIR is unset, so the validate and
// same_interface scripts are then looked up relative to wherever the test runs.
std::string sourceDir() {
  const char* dir = std::getenv("VORN_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

// Records this test's calls and checks them against the installed schemas when it ends; when a
// whole run is being recorded (tests/contract/traffic), that run's check covers them instead.
class Contract : public ::testing::Test {
 protected:
  // When VORN_TRAFFIC_LOG is already set, a whole-run recording owns the log, so this test neither
  // truncates nor validates it; own_ stays false and TearDown returns at once.
  void SetUp() override {
    if (std::getenv("VORN_TRAFFIC_LOG") != nullptr) return;
    // Truncating first means the log holds only this test's calls; mode 0666 leaves the file
    // writable by any user.
    writeFile(log_, "", 0666);
    ::setenv("VORN_TRAFFIC_LOG", log_.c_str(), 1);
    // Only a test that set the variable itself runs the validator in TearDown.
    own_ = true;
  }
  void TearDown() override {
    // The variable is removed before the validator starts, so that child process does not inherit
    // it.
    if (!own_) return;
    ::unsetenv("VORN_TRAFFIC_LOG");
    // The validator gets the schema directory and the log; any nonzero status fails the test and
    // prints both output streams.
    auto outcome = runCommand({"/usr/bin/python3", sourceDir() + "/tests/contract/validate", kSchemas, log_});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  }

 private:
  // A fixed path under /run, the same for every test that owns the log.
  const std::string log_ = "/run/contract-traffic.jsonl";
  bool own_ = false;
};

// Builds the {"directory": ...} payload of restoreQuarantine and deleteQuarantine; dump escapes
// the text, so any path gives valid JSON.
std::string directoryPayload(const std::string& directory) {
  return nlohmann::json{{"directory", directory}}.dump();
}

// One malformed request: the action, the raw payload text and the reply text the daemon must give,
// compared byte for byte, so member order and spacing in the reply matter.
struct Refusal {
  const char* desc;
  const char* action;
  std::string payload;
  std::string reply;
};

// Quarantine refusals keep all three result arrays empty beside the error; only an empty paths
// array gets its own message instead of "invalid payload".
constexpr char kQuarantineInvalid[] = R"({"moved":[],"failed":[],"bootout":[],"error":"invalid payload"})";
constexpr char kQuarantineEmpty[] = R"({"moved":[],"failed":[],"bootout":[],"error":"paths is empty"})";
constexpr char kRestoreInvalid[] = R"({"restored":[],"failed":[],"error":"无效的隔离目录"})";
constexpr char kDeleteInvalid[] = R"({"deleted":false,"error":"无效的隔离目录"})";

// The error is pasted in without escaping, so it must hold no quote or backslash for the expected
// text to match the reply.
std::string approvalRefusal(const std::string& error) {
  return R"({"ok":false,"error":")" + error + "\"}";
}

// A quarantine request with `member` replaced by `value` (or left out when it is discarded).
std::string quarantineWith(const std::string& member, const nlohmann::json& value) {
  // Each case changes one member of this base request, so the refusal can be pinned on that member
  // alone.
  nlohmann::json request = {{"paths", {kCache}}, {"bundleId", "com.example.app"}, {"appName", "Example"},
                            {"appPath", ""},     {"uid", 1000},                  {"verifyTeamPaths", nlohmann::json::array()}};
  // A discarded value is the marker for "leave the member out"; nullptr has to stay a real JSON
  // null for cases such as "paths null".
  if (value.is_discarded()) {
    request.erase(member);
  } else {
    // operator[] replaces the member or adds it if absent.
    request[member] = value;
  }
  return request.dump();
}

// The base ttlSeconds of 300 lies inside the 60...600 range that the ttl 59 and ttl 601 cases
// probe from either side.
std::string approvalWith(const std::string& member, const nlohmann::json& value) {
  nlohmann::json request = {{"planId", "plan-1"}, {"planKind", "clean"},  {"appPath", ""},
                            {"executor", "Vorn"}, {"ttlSeconds", 300},     {"paths", {{{"path", kCache}, {"action", "trash"}}}}};
  if (value.is_discarded()) {
    request.erase(member);
  } else {
    request[member] = value;
  }
  return request.dump();
}

// A parsed document can never hold a discarded value, so this marker cannot clash with any value a
// case means to send.
const nlohmann::json kMissing = nlohmann::json(nlohmann::json::value_t::discarded);

TEST_F(Contract, RequestsRefusedAsMalformedAreRefusedByTheSchemasToo) {
  // q and r must outlive cases, because each Refusal keeps only their c_str() pointers.
  const std::string q = "quarantineSystemLeftovers";
  const std::string r = "registerApproval";
  // Limits are probed one step past them: uid 4294967296, 4,097 paths, 501 entries, a
  // 129-character planId, ttl 59 and 601.
  const std::vector<Refusal> cases = {
      {"quarantine: not JSON", q.c_str(), "{", kQuarantineInvalid},
      {"quarantine: not an object", q.c_str(), "[]", kQuarantineInvalid},
      {"quarantine: empty object", q.c_str(), "{}", kQuarantineInvalid},
      {"quarantine: no uid", q.c_str(), quarantineWith("uid", kMissing), kQuarantineInvalid},
      {"quarantine: uid -1", q.c_str(), quarantineWith("uid", -1), kQuarantineInvalid},
      {"quarantine: uid past 32 bits", q.c_str(), quarantineWith("uid", 4294967296), kQuarantineInvalid},
      {"quarantine: uid with a fraction", q.c_str(), quarantineWith("uid", 1.5), kQuarantineInvalid},
      {"quarantine: uid as text", q.c_str(), quarantineWith("uid", "1000"), kQuarantineInvalid},
      {"quarantine: paths null", q.c_str(), quarantineWith("paths", nullptr), kQuarantineInvalid},
      {"quarantine: a path not text", q.c_str(), quarantineWith("paths", {kCache, 7}), kQuarantineInvalid},
      {"quarantine: 4,097 paths", q.c_str(), quarantineWith("paths", std::vector<std::string>(4097, kCache)),
       kQuarantineInvalid},
      {"quarantine: no paths", q.c_str(), quarantineWith("paths", nlohmann::json::array()), kQuarantineEmpty},
      {"quarantine: bundleId a number", q.c_str(), quarantineWith("bundleId", 1), kQuarantineInvalid},
      {"quarantine: no appName", q.c_str(), quarantineWith("appName", kMissing), kQuarantineInvalid},
      {"quarantine: no appPath", q.c_str(), quarantineWith("appPath", kMissing), kQuarantineInvalid},
      {"quarantine: verifyTeamPaths text", q.c_str(), quarantineWith("verifyTeamPaths", ""), kQuarantineInvalid},
      {"restore: not JSON", "restoreQuarantine", "directory", kRestoreInvalid},
      {"restore: no directory", "restoreQuarantine", "{}", kRestoreInvalid},
      {"restore: directory a number", "restoreQuarantine", R"({"directory":1})", kRestoreInvalid},
      {"restore: the root itself", "restoreQuarantine", directoryPayload(kQuarantineRoot), kRestoreInvalid},
      {"restore: two levels down", "restoreQuarantine", directoryPayload(kQuarantineRoot + "/a/b"), kRestoreInvalid},
      {"restore: dot-dot", "restoreQuarantine", directoryPayload(kQuarantineRoot + "/.."), kRestoreInvalid},
      {"restore: relative", "restoreQuarantine", directoryPayload("1-A"), kRestoreInvalid},
      {"delete: trailing slash", "deleteQuarantine", directoryPayload(kQuarantineRoot + "/1-A/"), kDeleteInvalid},
      {"delete: elsewhere", "deleteQuarantine", directoryPayload("/tmp/1-A"), kDeleteInvalid},
      {"delete: null directory", "deleteQuarantine", R"({"directory":null})", kDeleteInvalid},
      {"approval: not JSON", r.c_str(), "plan", approvalRefusal("invalid payload")},
      {"approval: no appPath", r.c_str(), approvalWith("appPath", kMissing), approvalRefusal("invalid payload")},
      {"approval: ttl as text", r.c_str(), approvalWith("ttlSeconds", "300"), approvalRefusal("invalid payload")},
      {"approval: ttl 60.5", r.c_str(), approvalWith("ttlSeconds", 60.5), approvalRefusal("invalid payload")},
      {"approval: negative dev", r.c_str(),
       approvalWith("paths", {{{"path", kCache}, {"action", "trash"}, {"dev", -1}}}), approvalRefusal("invalid payload")},
      {"approval: empty planId", r.c_str(), approvalWith("planId", ""), approvalRefusal("planId 非法")},
      {"approval: planId with a slash", r.c_str(), approvalWith("planId", "a/b"), approvalRefusal("planId 非法")},
      {"approval: planId of 129", r.c_str(), approvalWith("planId", std::string(129, 'p')), approvalRefusal("planId 非法")},
      {"approval: planId non-ASCII", r.c_str(), approvalWith("planId", "计划"), approvalRefusal("planId 非法")},
      {"approval: planKind Clean", r.c_str(), approvalWith("planKind", "Clean"), approvalRefusal("planKind 非法")},
      {"approval: empty executor", r.c_str(), approvalWith("executor", ""), approvalRefusal("executor/paths 数量非法")},
      {"approval: no entries", r.c_str(), approvalWith("paths", nlohmann::json::array()),
       approvalRefusal("executor/paths 数量非法")},
      {"approval: 501 entries", r.c_str(),
       approvalWith("paths", std::vector<nlohmann::json>(501, {{"path", kCache}, {"action", "trash"}})),
       approvalRefusal("executor/paths 数量非法")},
      {"approval: ttl 59", r.c_str(), approvalWith("ttlSeconds", 59), approvalRefusal("ttl 必须在 60...600 秒")},
      {"approval: ttl 601", r.c_str(), approvalWith("ttlSeconds", 601), approvalRefusal("ttl 必须在 60...600 秒")},
      {"approval: appPath relative", r.c_str(), approvalWith("appPath", "Applications/X.app"),
       approvalRefusal("appPath 非法")},
      {"approval: appPath /", r.c_str(), approvalWith("appPath", "/"), approvalRefusal("appPath 非法")},
      {"approval: appPath with a dot", r.c_str(), approvalWith("appPath", "/Applications/./X.app"),
       approvalRefusal("appPath 非法")},
      {"approval: path ends in /", r.c_str(), approvalWith("paths", {{{"path", kCache + "/"}, {"action", "trash"}}}),
       approvalRefusal("路径或 action 非法：" + kCache + "/")},
      {"approval: path doubled /", r.c_str(), approvalWith("paths", {{{"path", "/Library//Caches"}, {"action", "trash"}}}),
       approvalRefusal("路径或 action 非法：/Library//Caches")},
      {"approval: action delete", r.c_str(), approvalWith("paths", {{{"path", kCache}, {"action", "delete"}}}),
       approvalRefusal("路径或 action 非法：" + kCache)},
  };
  // One connection serves every case in order.
  BusClient client;
  for (const auto& c : cases) {
    const auto outcome = client.perform(c.action, c.payload);
    // ok must be true even for refusals: a malformed request still gets an ordinary method reply
    // carrying the error text, not a bus error.
    EXPECT_TRUE(outcome.ok) << c.desc << ": " << outcome.errorName;
    EXPECT_EQ(outcome.text, c.reply) << c.desc;
  }
  // Refusals change nothing on disk.
  EXPECT_FALSE(lexists(kQuarantineRoot)) << "a refused request made a quarantine";
  // plan-1 is approvalWith's default planId, so this checks that no case left an approval stored
  // under it.
  EXPECT_FALSE(lexists("/Library/Application Support/Vorn/Approvals/plan-1.json"));
}

TEST_F(Contract, ARoundThroughEveryActionAnswersWhatItsSchemaSays) {
  // The cache directory with one file is the item that must be moved; /Library/Logs/Other and
  // /etc/passwd are the two paths expected among the failures.
  makeDirectories(kCache);
  writeFile(kCache + "/cache.db", "cache");
  makeDirectories("/Library/Logs/Other");
  BusClient client;
  // Parsing with exceptions off turns a non-JSON reply into a discarded value, so the comparisons
  // that follow fail instead of throwing.
  auto call = [&](const std::string& action, const std::string& payload) {
    const auto outcome = client.perform(action, payload);
    EXPECT_TRUE(outcome.ok) << action << ": " << outcome.errorName << " " << outcome.text;
    return nlohmann::json::parse(outcome.text, nullptr, /*allow_exceptions=*/false);
  };
  // The version reply is compared as raw text.
  EXPECT_EQ(client.perform("version", "").text, "5");
  // Before any quarantine the list is empty; dump gives the compact text compared here.
  EXPECT_EQ(call("listQuarantines", "").dump(), R"({"records":[]})");

  // One item moved and one refused; a manifest with both lists.
  const std::string request =
      nlohmann::json{{"paths", {kCache, "/Library/Logs/Other", "/etc/passwd"}}, {"bundleId", "com.example.app"},
                     {"appName", "Example"}, {"appPath", "/Applications/Example.app"}, {"uid", 1000},
                     {"verifyTeamPaths", nlohmann::json::array()}}
          .dump();
  auto quarantined = call("quarantineSystemLeftovers", request);
  ASSERT_TRUE(quarantined.contains("quarantine")) << quarantined;
  EXPECT_EQ(quarantined["moved"].size(), 1u) << quarantined;
  EXPECT_EQ(quarantined["failed"].size(), 2u) << quarantined;
  // The directory the daemon chose; every later restore and delete names it.
  const std::string directory = quarantined["quarantine"];

  EXPECT_EQ(call("listQuarantines", "")["records"].size(), 1u);
  // Its place taken: the restore fails and rewrites the manifest.
  makeDirectories(kCache);
  // Recreating kCache before restoring occupies the original location, so the one moved item lands
  // in failed; after removeAll the second restore must put cache.db back with its original
  // content.
  auto blocked = call("restoreQuarantine", directoryPayload(directory));
  EXPECT_EQ(blocked["failed"].size(), 1u) << blocked;
  removeAll(kCache);
  auto restored = call("restoreQuarantine", directoryPayload(directory));
  EXPECT_EQ(restored["restored"], nlohmann::json::array({kCache})) << restored;
  EXPECT_EQ(readFile(kCache + "/cache.db"), "cache");
  // The failures of the first run keep the quarantine, which is then deleted.
  EXPECT_EQ(call("deleteQuarantine", directoryPayload(directory)).dump(), R"({"deleted":true})");
  // A second delete of the same directory must report it gone, which proves the first removed it.
  EXPECT_EQ(call("deleteQuarantine", directoryPayload(directory)).dump(),
            R"({"deleted":false,"error":"隔离目录不存在"})");

  // An approval with and without device and inode numbers, and one for 64 characters of Chinese.
  auto approved = call("registerApproval",
                       approvalWith("paths", {{{"path", kCache}, {"action", "trash"}, {"dev", 2049}, {"ino", 131074}},
                                              {{"path", "/Library/Logs/Other"}, {"action", "quarantine"}, {"dev", nullptr}}}));
  // Both entries must be accepted: one carrying dev and ino numbers, one whose dev is null.
  EXPECT_EQ(approved.value("ok", false), true) << approved;
  std::string executor;
  // 64 copies of a three-byte UTF-8 character make 192 bytes and must be accepted; one more
  // character, 195 bytes, must be refused, fixing the executor's length limit at that point.
  for (int i = 0; i < 64; ++i) executor += "清";
  EXPECT_EQ(call("registerApproval", approvalWith("executor", executor)).value("ok", false), true);
  executor += "理";
  // The exact refusal text is compared, so perform is called directly rather than through the
  // parsing lambda.
  EXPECT_EQ(client.perform("registerApproval", approvalWith("executor", executor)).text,
            approvalRefusal("executor/paths 数量非法"));
}

// The introspection data of the helper's object, as the daemon answers it.
std::string introspected() {
  sd_bus* bus = nullptr;
  EXPECT_GE(sd_bus_open_system(&bus), 0);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string xml;
  // The empty signature string means Introspect is sent without arguments; its single string reply
  // is the XML.
  if (sd_bus_call_method(bus, "ai.vorn.helper", "/ai/vorn/helper", "org.freedesktop.DBus.Introspectable",
                         "Introspect", &error, &reply, "") >= 0) {
    const char* text = nullptr;
    // text points into the reply message, so it is copied into xml before the message is
    // unreferenced below.
    if (sd_bus_message_read(reply, "s", &text) >= 0 && text != nullptr) xml = text;
  }
  // An empty result stands for failure; the bus error's message is printed when there is one.
  EXPECT_FALSE(xml.empty()) << (error.message != nullptr ? error.message : "");
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  // Flushes any pending output before the connection is closed and released.
  sd_bus_flush_close_unref(bus);
  return xml;
}

TEST_F(Contract, TheInterfaceFileIsWhatTheDaemonIntrospectsAndEveryInterfaceIsReachable) {
  const std::string xml = introspected();
  // The same_interface script compares this copy with the installed interface file; on mismatch
  // the introspected XML is printed too.
  writeFile("/run/introspected.xml", xml);
  const auto same = runCommand(
      {"/usr/bin/python3", sourceDir() + "/tests/contract/same_interface", kInterfaceFile, "/run/introspected.xml"});
  EXPECT_EQ(same.status, 0) << same.out << same.err << "\n" << xml;

  // Each advertised interface answers a caller who is not root (the policy's default context).
  struct Reach {
    // The interface that must appear in the XML, the busctl arguments that call it, and the
    // expected stdout; an empty answer checks only the exit status.
    const char* interface;
    std::vector<std::string> call;
    std::string answer;
  };
  const std::vector<Reach> reaches = {
      {"org.freedesktop.DBus.Peer", {"org.freedesktop.DBus.Peer", "Ping"}, ""},
      {"org.freedesktop.DBus.Properties", {"org.freedesktop.DBus.Properties", "GetAll", "s", "ai.vorn.helper"}, "a{sv} 0\n"},
      {"org.freedesktop.DBus.Introspectable", {"org.freedesktop.DBus.Introspectable", "Introspect"}, ""},
  };
  for (const auto& reach : reaches) {
    // Matches the literal opening tag, so the name must be written with double quotes right after
    // "interface".
    EXPECT_NE(xml.find(std::string("<interface name=\"") + reach.interface + "\""), std::string::npos)
        << reach.interface << " is not advertised";
    std::vector<std::string> argv = {"/usr/bin/busctl", "--system", "call", "ai.vorn.helper", "/ai/vorn/helper"};
    argv.insert(argv.end(), reach.call.begin(), reach.call.end());
    // Exit status 0 from a caller who is not root shows the bus policy let that call through.
    const auto outcome = runAsOtherUser(argv);
    EXPECT_EQ(outcome.status, 0) << reach.interface << ": " << outcome.err;
    if (!reach.answer.empty()) {
      EXPECT_EQ(outcome.out, reach.answer) << reach.interface;
    }
  }
}

// The actions of the helper's polkit policy, as polkitd describes them for `locale`:
// identifier -> {description, message}.
std::map<std::string, std::pair<std::string, std::string>> policyActions(const std::string& locale) {
  // With --json=short busctl prints one object whose "data" member holds the reply; data[0] is the
  // array of action structs, whose first three fields are id, description and message.
  const auto outcome =
      runCommand({"/usr/bin/busctl", "--system", "--json=short", "call", "org.freedesktop.PolicyKit1",
                  "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.PolicyKit1.Authority", "EnumerateActions",
                  "s", locale});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::map<std::string, std::pair<std::string, std::string>> actions;
  const auto reply = nlohmann::json::parse(outcome.out, nullptr, /*allow_exceptions=*/false);
  // A failed or non-JSON output yields an empty map, so the callers' size assertions fail rather
  // than this function throwing.
  if (!reply.is_object()) return actions;
  for (const auto& action : reply["data"][0]) {
    const std::string id = action[0];
    // Only the helper's own actions are kept, selected by their identifier prefix.
    if (id.starts_with("ai.vorn.helper.")) actions[id] = {action[1], action[2]};
  }
  return actions;
}

TEST_F(Contract, PeopleReadChineseWhereTheirLocaleAsksForIt) {
  // vornctl's own texts, in the language LANGUAGE names (gettext reads it in any locale but C).
  const auto help = runCommand({"/usr/bin/env", "LC_ALL=", "LANG=C.UTF-8", "LANGUAGE=zh_CN.UTF-8", appVornctl(), "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.substr(0, help.out.find('\n')), "用法：vornctl [选项...] [--] ACTION [PAYLOAD]") << help.out;
  EXPECT_NE(help.out.find("退出状态：0 操作成功"), std::string::npos) << help.out;
  // Even with LC_ALL=C.UTF-8 the locale is not plain C, so LANGUAGE still applies; an unknown
  // option must exit 64 with the usage on stderr.
  const auto wrong = runCommand({"/usr/bin/env", "LC_ALL=C.UTF-8", "LANGUAGE=zh_CN", appVornctl(), "--bogus"});
  EXPECT_EQ(wrong.status, 64);
  EXPECT_EQ(wrong.err, "vornctl: 未知选项： --bogus\n用法：vornctl [选项...] [--] ACTION [PAYLOAD]\n"
                       "      vornctl [选项...] --stdin [--] ACTION\n      vornctl --help | --version\n");
  // The reply is the helper's, in no one's locale.
  const auto reply = runCommand({"/usr/bin/env", "LANG=C.UTF-8", "LANGUAGE=zh_CN.UTF-8", appVornctl(), "--json=short",
                                 "quarantineSystemLeftovers", "{}"});
  // The helper's reply is passed through unchanged, the same text as kQuarantineInvalid plus a
  // newline, whatever the caller's locale.
  EXPECT_EQ(reply.out, std::string(kQuarantineInvalid) + "\n");

  // polkit's descriptions and messages of every action, which the password prompt shows.
  const auto english = policyActions("C");
  const auto chinese = policyActions("zh_CN.UTF-8");
  // Exactly five helper actions in each locale; each Chinese description and message must differ
  // from its C one, and every message must end with the suffix checked below.
  ASSERT_EQ(english.size(), 5u);
  ASSERT_EQ(chinese.size(), 5u);
  for (const auto& [id, texts] : chinese) {
    // english.at throws for an id that only the Chinese list has, which gtest reports as a failure
    // of this test.
    EXPECT_NE(texts.first, english.at(id).first) << id;
    EXPECT_NE(texts.second, english.at(id).second) << id;
    EXPECT_TRUE(texts.second.ends_with("需要认证。")) << id << ": " << texts.second;
  }
  EXPECT_EQ(chinese.at("ai.vorn.helper.delete-quarantine").first, "永久删除隔离区");
}

}  // namespace
}  // namespace vorn::test
