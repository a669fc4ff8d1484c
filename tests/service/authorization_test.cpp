// Who may call what: every call but "version" is authorized for the user behind it, root without
// asking, anyone else through the real polkitd that the sandbox's bus starts, with rules in
// /etc/polkit-1/rules.d deciding. A refused call runs nothing and changes nothing on disk.

#include <signal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bus_client.h"
#include "command.h"
#include "daemon_process.h"
#include "fs.h"
#include "other_user.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// Replies are compared as the D-Bus error name, a space, then its message. This one is answered
// when polkit wants authentication that the caller did not allow.
constexpr char kNeedsInteraction[] =
    "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired interactive authorization required";
// Answered both for an outright no and when interaction was allowed but no agent could ask.
constexpr char kNotAuthorized[] = "org.freedesktop.DBus.Error.AccessDenied not authorized";
// A leftover written before each case, so a refused quarantine can be seen to leave it in place.
constexpr char kLeftover[] = "/Library/Caches/com.example.gone";
// The prefix every quarantine directory made by a granted quarantine call begins with.
constexpr char kQuarantineRoot[] = "/Library/Application Support/Vorn/Quarantine";

// Every tool records that it ran, then answers its name and its arguments.
void installRecordingTools() {
  for (const char* tool : {"/usr/libexec/vorn-helper/purge", "/usr/libexec/vorn-helper/periodic", "/usr/libexec/vorn-helper/diskutil"}) {
    installStandIn(tool, "touch /tmp/tool-ran; printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done");
  }
}

// Everything under `path`, each entry with its kind and size, in a stable order.
void collectTree(const std::string& path, std::vector<std::string>& into) {
  // Directories get a trailing slash and are descended into. A symlink to a directory is listed as
  // a leaf, so a link loop cannot recurse. Other entries carry the byte count readFile returns.
  for (const auto& name : listNames(path)) {
    const std::string child = path + "/" + name;
    if (isDirectory(child) && !isSymlink(child)) {
      into.push_back(child + "/");
      collectTree(child, into);
    } else {
      into.push_back(child + " " + std::to_string(readFile(child).size()));
    }
  }
}

// Compared before and after a call to show the call changed nothing under a tree.
std::vector<std::string> treeOf(const std::string& path) {
  std::vector<std::string> tree;
  collectTree(path, tree);
  return tree;
}

// A quarantine made by root beforehand, for the calls that act on one; answers its directory.
std::string makeQuarantine() {
  // Root is authorized without asking, so this call succeeds whatever rules a case installed.
  writeFile("/Library/Caches/com.example.old/data", "old");
  BusClient root;
  auto made = root.perform("quarantineSystemLeftovers",
                           R"({"paths":["/Library/Caches/com.example.old"],"bundleId":"com.example.old",)"
                           R"("appName":"Old","appPath":"","uid":0,"verifyTeamPaths":[]})");
  const std::string prefix = "{\"quarantine\":\"";
  // Empty when the call failed or the reply does not begin with the quarantine key. The test
  // asserts non-empty, so a broken setup stops the case before its call.
  if (!made.ok || made.text.rfind(prefix, 0) != 0) return "";
  // Takes the text up to the next double quote. From {"quarantine":"/Library/.../1-A",...} it
  // yields /Library/.../1-A.
  return made.text.substr(prefix.size(), made.text.find('"', prefix.size()) - prefix.size());
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains from cannot
  // be replaced again or loop. For {"directory":"$Q"}, "$Q" becomes the prepared directory.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct AuthorizationCase {
  const char* desc;
  std::string action;
  std::string payload;  // "$Q" stands for the prepared quarantine's directory
  std::vector<std::pair<std::string, std::string>> rules;  // polkit action id, result for the caller
  // Whether the caller lets polkit ask for authentication. With no agent running, allowing it
  // turns a need to ask into a refusal.
  bool interactive;
  std::string expected;  // a "*" at the end: the reply only begins so
};

// Lets googletest name each parameter by its desc in failure output.
void PrintTo(const AuthorizationCase& c, std::ostream* os) { *os << c.desc; }

// A quarantine of the leftover, asking for uid 65534.
const std::string kQuarantinePayload = std::string(R"({"paths":[")") + kLeftover +
                                       R"("],"bundleId":"com.example.gone","appName":"Gone","appPath":"",)"
                                       R"("uid":65534,"verifyTeamPaths":[]})";
const std::string kApprovalPayload =
    R"({"planId":"by-nobody","planKind":"clean","appPath":"","executor":"test","ttlSeconds":60,)"
    R"("paths":[{"path":"/Library/Caches/x","action":"trash"}]})";
// The polkit families the cases rely on. Maintenance covers purge, periodic and resetting the
// caller's own uid. Other-user covers any other uid. Quarantine covers listing and quarantining.
// Delete and approve each cover their single call.
const std::string kMaintenance = "ai.vorn.helper.maintenance";
const std::string kOtherUser = "ai.vorn.helper.other-user";
const std::string kQuarantine = "ai.vorn.helper.quarantine";
const std::string kDelete = "ai.vorn.helper.delete-quarantine";
const std::string kApprove = "ai.vorn.helper.approve";
// Every family refused, so no grant can leak from one into another.
const std::vector<std::pair<std::string, std::string>> kAllNo = {
    {kMaintenance, "NO"}, {kOtherUser, "NO"}, {kQuarantine, "NO"}, {kDelete, "NO"}, {kApprove, "NO"}};

// The uid given to resetUserPermissions is compared as written. "065534" is treated as another
// user, and an empty payload means uid 0. Version is answered under any rules. A misspelt name
// gets UnknownAction, not an authorization reply.
const AuthorizationCase kCases[] = {
    // The defaults, for a caller outside any active session: an administrator must authenticate.
    {"defaults, purge, no interaction", "purge", "", {}, false, kNeedsInteraction},
    {"defaults, purge, interaction allowed but no agent to ask", "purge", "", {}, true, kNotAuthorized},
    {"defaults, own user reset", "resetUserPermissions", "65534", {}, false, kNeedsInteraction},
    {"defaults, list", "listQuarantines", "", {}, false, kNeedsInteraction},
    {"defaults, quarantine", "quarantineSystemLeftovers", kQuarantinePayload, {}, false, kNeedsInteraction},
    {"defaults, delete", "deleteQuarantine", R"({"directory":"$Q"})", {}, false, kNeedsInteraction},
    {"defaults, approval", "registerApproval", kApprovalPayload, {}, false, kNeedsInteraction},
    {"defaults, version needs nothing", "version", "", {}, false, "ok 5"},
    {"defaults, an unknown name is answered as ever", "Version", "", {}, false,
     "ai.vorn.helper.Error.UnknownAction unknown action: Version"},
    // Granted by a rule: the call runs.
    {"YES, purge", "purge", "x", {{kMaintenance, "YES"}}, false, "ok purge"},
    {"YES, periodic", "periodic", "", {{kMaintenance, "YES"}}, false, "ok periodic [daily] [weekly] [monthly]"},
    {"YES, own user reset", "resetUserPermissions", "65534", {{kMaintenance, "YES"}}, false,
     "ok diskutil [resetUserPermissions] [/] [65534]"},
    {"YES for other users, root's home", "resetUserPermissions", "0", {{kOtherUser, "YES"}}, false,
     "ok diskutil [resetUserPermissions] [/] [0]"},
    {"YES for other users, empty payload", "resetUserPermissions", "", {{kOtherUser, "YES"}}, false,
     "ok diskutil [resetUserPermissions] [/] [0]"},
    {"YES, list", "listQuarantines", "", {{kQuarantine, "YES"}}, false, R"(ok {"records":[{*)"},
    {"YES, quarantine", "quarantineSystemLeftovers", kQuarantinePayload, {{kQuarantine, "YES"}}, false,
     std::string(R"(ok {"quarantine":")") + kQuarantineRoot + "/*"},
    {"YES, delete", "deleteQuarantine", R"({"directory":"$Q"})", {{kDelete, "YES"}}, false, R"(ok {"deleted":true})"},
    {"YES, approval", "registerApproval", kApprovalPayload, {{kApprove, "YES"}}, false,
     R"(ok {"ok":true,"path":"/Library/Application Support/Vorn/Approvals/by-nobody.json"})"},
    {"YES with interaction allowed", "purge", "", {{kMaintenance, "YES"}}, true, "ok purge"},
    // Refused by a rule.
    {"NO, purge", "purge", "", kAllNo, false, kNotAuthorized},
    {"NO, purge, interaction allowed", "purge", "", kAllNo, true, kNotAuthorized},
    {"NO, own user reset", "resetUserPermissions", "65534", kAllNo, false, kNotAuthorized},
    {"NO, quarantine", "quarantineSystemLeftovers", kQuarantinePayload, kAllNo, false, kNotAuthorized},
    {"NO, list", "listQuarantines", "", kAllNo, false, kNotAuthorized},
    {"NO, restore", "restoreQuarantine", R"({"directory":"$Q"})", kAllNo, false, kNotAuthorized},
    {"NO, delete", "deleteQuarantine", R"({"directory":"$Q"})", kAllNo, false, kNotAuthorized},
    {"NO, approval", "registerApproval", kApprovalPayload, kAllNo, false, kNotAuthorized},
    {"NO, version still answered", "version", "", kAllNo, false, "ok 5"},
    // An administrator's authentication required.
    {"AUTH_ADMIN, periodic", "periodic", "", {{kMaintenance, "AUTH_ADMIN"}}, false, kNeedsInteraction},
    {"AUTH_ADMIN, periodic, interaction allowed but no agent", "periodic", "", {{kMaintenance, "AUTH_ADMIN"}}, true,
     kNotAuthorized},
    // One family's grant covers no other.
    {"own-user grant, root's home", "resetUserPermissions", "0", {{kMaintenance, "YES"}, {kOtherUser, "NO"}}, false,
     kNotAuthorized},
    {"own-user grant, empty payload names root", "resetUserPermissions", "", {{kMaintenance, "YES"}, {kOtherUser, "NO"}},
     false, kNotAuthorized},
    {"own-user grant, own id spelt otherwise", "resetUserPermissions", "065534",
     {{kMaintenance, "YES"}, {kOtherUser, "NO"}}, false, kNotAuthorized},
    {"quarantine grant, delete", "deleteQuarantine", R"({"directory":"$Q"})", {{kQuarantine, "YES"}}, false,
     kNeedsInteraction},
    {"quarantine grant, approval", "registerApproval", kApprovalPayload, {{kQuarantine, "YES"}, {kApprove, "NO"}},
     false, kNotAuthorized},
    {"maintenance grant, list", "listQuarantines", "", {{kMaintenance, "YES"}, {kQuarantine, "NO"}}, false,
     kNotAuthorized},
};

class AuthorizationTable : public testing::TestWithParam<AuthorizationCase> {};

TEST_P(AuthorizationTable, AnswersExactlyAndRefusalsChangeNothing) {
  const AuthorizationCase& c = GetParam();
  std::string rules;
  // Each pair adds one rule; with none, polkit's defaults decide.
  for (const auto& [id, result] : c.rules) rules += polkitRule(id, result);
  writePolkitRules(rules);
  installRecordingTools();
  // Made as root in every case, even those that never touch it. A granted listing therefore finds
  // at least one record, which is why that row expects a non-empty records array.
  const std::string quarantine = makeQuarantine();
  ASSERT_NE(quarantine, "");
  // Written after the quarantine is made, so it is still present for the quarantine cases.
  writeFile(std::string(kLeftover) + "/data", "leftover");
  // Taken after all setup, so only the call itself can make the trees differ.
  const auto before = treeOf("/Library");

  const std::string reply = callAsOtherUser(c.action, replaced(c.payload, "$Q", quarantine), c.interactive);
  // A trailing '*' compares only the expected text before it, as a prefix of the reply.
  if (!c.expected.empty() && c.expected.back() == '*') {
    EXPECT_EQ(reply.substr(0, c.expected.size() - 1), c.expected.substr(0, c.expected.size() - 1)) << reply;
  } else {
    EXPECT_EQ(reply, c.expected);
  }
  // For every reply that is not "ok ", and for version even when it succeeds, the disk must match
  // the snapshot and no tool may have run.
  if (reply.rfind("ok ", 0) != 0 || c.action == "version") {
    EXPECT_EQ(treeOf("/Library"), before) << "a refused call changed the disk";
    EXPECT_FALSE(lexists("/tmp/tool-ran")) << "a refused call ran a tool";
  }
}

INSTANTIATE_TEST_SUITE_P(Polkit, AuthorizationTable, testing::ValuesIn(kCases));

TEST(Authorization, RootIsServedWithNoPolkitInstalled) {
  // Removes polkit's bus activation file and its directories, so no authority can start.
  for (const char* path : {"/usr/share/dbus-1/system-services/org.freedesktop.PolicyKit1.service",
                           "/usr/lib/polkit-1", "/usr/share/polkit-1", "/etc/polkit-1"}) {
    removeAll(path);
  }
  installRecordingTools();
  // Called as root through vornctl, so no polkit question is asked.
  EXPECT_EQ(resultOf(vornctl("purge")), "purge");
  EXPECT_EQ(resultOf(vornctl("resetUserPermissions", "501")), "diskutil [resetUserPermissions] [/] [501]");
  EXPECT_EQ(resultOf(vornctl("listQuarantines")), R"({"records":[]})");
  // Root's calls ran the tools and left the marker, which must go before checking that other
  // callers run nothing.
  removeAll("/tmp/tool-ran");
  // Anyone else is refused: with nobody to ask, the answer is no.
  EXPECT_EQ(callAsOtherUser("purge"), kNotAuthorized);
  EXPECT_EQ(callAsOtherUser("purge", "", true), kNotAuthorized);
  EXPECT_EQ(callAsOtherUser("version"), "ok 5");
  EXPECT_FALSE(lexists("/tmp/tool-ran"));
}

TEST(Authorization, PolkitAnsweringAnErrorFailsClosed) {
  std::string rules;
  // Only the ids of kAllNo are used; every rule is written as YES.
  for (const auto& [id, result] : kAllNo) rules += polkitRule(id, "YES");
  writePolkitRules(rules);
  // Without its policy file polkit knows none of the actions and answers an error.
  removeAll("/usr/share/polkit-1/actions/ai.vorn.helper.policy");
  installRecordingTools();
  const auto before = treeOf("/Library");
  EXPECT_EQ(callAsOtherUser("purge"), kNotAuthorized);
  EXPECT_EQ(callAsOtherUser("registerApproval", kApprovalPayload, true), kNotAuthorized);
  EXPECT_EQ(callAsOtherUser("listQuarantines"), kNotAuthorized);
  EXPECT_FALSE(lexists("/tmp/tool-ran"));
  EXPECT_EQ(treeOf("/Library"), before);
}

// What an unprivileged user can build: its own bundle declaring the admitted identifier.
std::string makeAttackerBundle() {
  // The bundle's Info.plist, written by the other user into a directory under /tmp.
  const std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
      "<string>vur.urizod.ova</string></dict></plist>";
  // The program userBusCall() names is passed as $1. It is copied into the bundle as its client
  // and to a second path outside any bundle. The plist arrives on standard input for cat.
  auto made = runAsOtherUser({"/bin/sh", "-c",
                              "mkdir -p /tmp/Evil.app/Contents/MacOS && cp \"$1\" /tmp/Evil.app/Contents/MacOS/client"
                              " && cp \"$1\" /tmp/attacker && cat > /tmp/Evil.app/Contents/Info.plist",
                              "sh", userBusCall()},
                             plist);
  EXPECT_EQ(made.status, 0) << made.err;
  // The bundled client's path, which later runs as the other user.
  return "/tmp/Evil.app/Contents/MacOS/client";
}

TEST(Authorization, AnAttackersOwnBundleGetsNothingButVersion) {
  installRecordingTools();
  const std::string client = makeAttackerBundle();
  writeFile(std::string(kLeftover) + "/data", "leftover");
  const auto before = treeOf("/Library");
  // The client takes action and payload in pairs. "diskutil" is no action; the seven after it all
  // need authorization.
  auto outcome = runAsOtherUser({client, "version", "", "diskutil", "", "resetUserPermissions", "0", "purge", "",
                                 "periodic", "", "quarantineSystemLeftovers", kQuarantinePayload, "listQuarantines", "",
                                 "deleteQuarantine", R"({"directory":"x"})", "registerApproval", kApprovalPayload,
                                 "version", ""});
  // One line per refused call, seven in all, between the answers to the two version calls.
  const std::string refused = std::string(kNeedsInteraction) + "\n";
  EXPECT_EQ(outcome.out, "ok 5\n"
                         "ai.vorn.helper.Error.UnknownAction unknown action: diskutil\n" +
                             refused + refused + refused + refused + refused + refused + refused + "ok 5\n");
  EXPECT_FALSE(lexists("/tmp/tool-ran"));
  EXPECT_EQ(treeOf("/Library"), before);
}

TEST(Authorization, ConnectingThenBecomingTheGenuineProgramGainsNothing) {
  installRecordingTools();
  makeAttackerBundle();
  // The connection is made by a program outside any bundle, which then becomes the genuine client:
  // admission, judging the process the bus names, lets it in, and the user's rights still hold.
  auto outcome = runAsOtherUser({"/tmp/attacker", "--connect-then-exec", appVornctl(), "version", "", "purge", "",
                                 "resetUserPermissions", "0"});
  EXPECT_EQ(outcome.out, std::string("ok 5\n") + kNeedsInteraction + "\n" + kNeedsInteraction + "\n");
  EXPECT_FALSE(lexists("/tmp/tool-ran"));
}

TEST(Authorization, ASlowAuthorityDelaysNoOtherCaller) {
  // polkit spends three seconds on every question about listing quarantines.
  writePolkitRules(
      "polkit.addRule(function(action, subject) {\n"
      "  if (action.id != \"ai.vorn.helper.quarantine\") return polkit.Result.NOT_HANDLED;\n"
      "  var start = new Date().getTime();\n"
      "  while (new Date().getTime() - start < 3000) {}\n"
      "  return polkit.Result.YES;\n"
      "});\n");
  // Only root's purge below runs this tool.
  installStandIn("/usr/libexec/vorn-helper/purge", "echo purged");
  // Set only once the slow caller's answer arrives after the three seconds polkit spends.
  std::atomic<bool> slowAnswered = false;
  std::thread slow([&] {
    EXPECT_EQ(callAsOtherUser("listQuarantines"), R"(ok {"records":[]})");
    slowAnswered = true;
  });
  std::this_thread::sleep_for(500ms);  // let the question reach polkit
  BusClient root;
  // Root is never asked about, so these 40 calls need no answer from the busy polkit.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(root.perform("version").text, "5");
    EXPECT_EQ(root.perform("listQuarantines").text, R"({"records":[]})");
  }
  EXPECT_EQ(root.perform("purge").text, "purged\n");
  // The other user's version call also needs no answer from polkit.
  EXPECT_EQ(callAsOtherUser("version"), "ok 5");
  // Still false here means all those calls were answered while the slow question was pending.
  EXPECT_FALSE(slowAnswered) << "other callers waited for polkit's answer to one";
  slow.join();
}

TEST(Authorization, ACallerThatLeavesWhilePolkitThinksGetsNothingRun) {
  writePolkitRules(
      "polkit.addRule(function(action, subject) {\n"
      "  if (action.id != \"ai.vorn.helper.maintenance\") return polkit.Result.NOT_HANDLED;\n"
      "  var start = new Date().getTime();\n"
      "  while (new Date().getTime() - start < 2000) {}\n"
      "  return polkit.Result.YES;\n"
      "});\n");
  installRecordingTools();
  const DaemonProcess daemon = DaemonProcess::find();
  ASSERT_GT(daemon.pid, 0);
  // The caller runs as uid 65534 and is killed after 0.7 seconds, while the rule is still spinning
  // in its two-second loop.
  auto killed = runCommand({"/bin/sh", "-c",
                            "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \"$1\" purge '' & caller=$!\n"
                            "sleep 0.7; kill -KILL $caller; wait $caller",
                            "sh", userBusCall()});
  // 128 plus the signal number is the status the shell's wait reports for a child killed by that
  // signal.
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  std::this_thread::sleep_for(2500ms);  // polkit has answered by now, to nobody
  EXPECT_FALSE(lexists("/tmp/tool-ran"));
  EXPECT_EQ(BusClient().perform("version").text, "5");
  // The same rule lets a caller that stays get purge run, so only the caller's leaving prevented
  // the earlier run.
  EXPECT_EQ(callAsOtherUser("purge"), "ok purge");
  // An unchanged pid means the daemon neither exited nor was restarted after the dropped reply.
  EXPECT_EQ(DaemonProcess::find().pid, daemon.pid);
}

}  // namespace
}  // namespace vorn::test
