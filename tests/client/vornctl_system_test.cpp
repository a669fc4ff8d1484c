// The installed /usr/bin/vornctl over the real bus, as root and as ordinary users, with their
// exit status, standard output and standard error, and the disk after each call. Then its own
// authentication agent: another user at a terminal (a pseudo-terminal driven by expect) is asked
// for the password of a user polkit counts as an administrator.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "fs.h"
#include "other_user.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

// The installed command, a leftover directory for the quarantine calls to move, and the directory
// where quarantines are made.
constexpr char kVornctl[] = "/usr/bin/vornctl";
constexpr char kLeftover[] = "/Library/Caches/com.example.gone";
constexpr char kQuarantineRoot[] = "/Library/Application Support/Vorn/Quarantine";

// A quarantineSystemLeftovers request for the one leftover path. `uid` is the requesting user's: 0
// when run as root, otherwise the uid of the user the call runs as.
std::string quarantinePayload(unsigned uid) {
  return std::string(R"({"paths":[")") + kLeftover + R"("],"bundleId":"com.example.gone","appName":"Gone",)" +
         R"("appPath":"","uid":)" + std::to_string(uid) + R"(,"verifyTeamPaths":[]})";
}

// Creates the leftover with one file whose content the checks below look for.
void makeLeftover() { writeFile(std::string(kLeftover) + "/cache.db", "cached", 0644); }

// The leftover is still in place and no quarantine was made.
void expectNothingMoved() {
  EXPECT_EQ(readFile(std::string(kLeftover) + "/cache.db"), "cached");
  // The quarantine root may not exist yet; an existing but empty root also means no quarantine was
  // made.
  EXPECT_TRUE(!lexists(kQuarantineRoot) || listNames(kQuarantineRoot).empty());
}

// The leftover now lies in one quarantine.
void expectQuarantined() {
  EXPECT_FALSE(lexists(kLeftover));
  ASSERT_TRUE(isDirectory(kQuarantineRoot));
  const auto quarantines = listNames(kQuarantineRoot);
  ASSERT_EQ(quarantines.size(), 1u);
  const std::string quarantine = std::string(kQuarantineRoot) + "/" + quarantines[0];
  bool found = false;
  // Each entry other than manifest.json is looked in for the leftover's cache.db with its original
  // content.
  for (const auto& name : listNames(quarantine)) {
    if (name != "manifest.json") found = readFile(quarantine + "/" + name + "/cache.db") == "cached";
  }
  EXPECT_TRUE(found) << "the leftover is not in " << quarantine;
}

struct InvocationCase {
  const char* desc;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;
  // The default disk check does nothing, for calls that should leave the disk as it is.
  std::function<void()> disk = [] {};
};

// `run` decides which user runs vornctl and what it reads on standard input. Status and both
// outputs are compared exactly, then the case's disk check runs.
void expectInvocation(const InvocationCase& c, const std::function<CommandOutcome(std::vector<std::string>)>& run) {
  // Adds the case's description to every failure reported below, the disk check's included.
  SCOPED_TRACE(c.desc);
  std::vector<std::string> argv{kVornctl};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const auto outcome = run(argv);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  c.disk();
}

TEST(Vornctl, InstalledAsALinkIntoTheBundle) {
  // vornctl must be a symbolic link whose fully resolved target is the executable inside the
  // helper's app bundle, and that bundle's Info.plist must carry its bundle identifier.
  EXPECT_TRUE(isSymlink(kVornctl));
  EXPECT_EQ(runCommand({"/usr/bin/readlink", "-f", kVornctl}).out,
            "/usr/libexec/vorn-helper/Vorn.app/Contents/MacOS/vornctl\n");
  EXPECT_NE(readFile("/usr/libexec/vorn-helper/Vorn.app/Contents/Info.plist")
                .find("<key>CFBundleIdentifier</key>\n\t<string>vur.urizod.ova</string>"),
            std::string::npos);
}

TEST(Vornctl, AnswersRootWithTheStatusTheReplyDeserves) {
  makeLeftover();
  // As root, a reply judged a failure still prints on standard output with status 1. An error
  // reply from the helper goes to standard error with its error name. A non-empty reply gets a
  // newline after it even when it already ends in one, so diskutil's line shows two, while purge's
  // empty reply prints nothing.
  const InvocationCase cases[] = {
      {"version", {"version"}, "", 0, "5\n", ""},
      {"purge's empty result prints nothing", {"purge"}, "", 0, "", ""},
      {"an action name that begins with a dash, after --", {"--", "-h"}, "", 1, "",
       "vornctl: unknown action: -h (ai.vorn.helper.Error.UnknownAction)\n"},
      {"diskutil refusing the user id", {"resetUserPermissions", "abc"}, "", 1, "diskutil: invalid user id: \"abc\"\n\n",
       ""},
      {"the same payload from standard input", {"--stdin", "resetUserPermissions"}, "abc", 1,
       "diskutil: invalid user id: \"abc\"\n\n", ""},
      {"a restore of no quarantine", {"restoreQuarantine", R"({"directory":"/nope"})"}, "", 1,
       "{\"restored\":[],\"failed\":[],\"error\":\"无效的隔离目录\"}\n", "", expectNothingMoved},
      {"an invalid quarantine request", {"quarantineSystemLeftovers", "{}"}, "", 1,
       "{\"moved\":[],\"failed\":[],\"bootout\":[],\"error\":\"invalid payload\"}\n", "", expectNothingMoved},
      {"a delete of nothing", {"deleteQuarantine", std::string(R"({"directory":")") + kQuarantineRoot + R"(/none"})"},
       "", 1, "{\"deleted\":false,\"error\":\"隔离目录不存在\"}\n", "", expectNothingMoved},
      {"an empty list, pretty", {"--json=pretty", "listQuarantines"}, "", 0, "{\n  \"records\": []\n}\n", ""},
  };
  for (const auto& c : cases) {
    // Each case's input goes to standard input; only the --stdin case reads it.
    expectInvocation(c, [&](std::vector<std::string> argv) { return runCommand(argv, c.input); });
  }
}

TEST(Vornctl, QuarantinesAndListsThroughTheInstalledCommand) {
  makeLeftover();
  const auto made = runCommand({kVornctl, "quarantineSystemLeftovers", quarantinePayload(0)});
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(made.out.rfind("{\"quarantine\":\"", 0), 0u) << made.out;
  // Short JSON holds no newline of its own, so the one found must be the newline vornctl adds at
  // the end.
  EXPECT_EQ(made.out.find('\n'), made.out.size() - 1) << "short JSON, one line, to a pipe: " << made.out;
  expectQuarantined();

  const auto listed = runCommand({kVornctl, "--json=pretty", "listQuarantines"});
  EXPECT_EQ(listed.status, 0);
  // Pretty printing indents each level by two spaces. The one record counts the single leftover
  // that was moved.
  EXPECT_EQ(listed.out.rfind("{\n  \"records\": [\n    {\n      \"", 0), 0u) << listed.out;
  EXPECT_NE(listed.out.find("\"movedCount\": 1,\n"), std::string::npos) << listed.out;
}

TEST(Vornctl, AnswersAUserAsPolkitsRulesSay) {
  makeLeftover();
  // The payload names the other user, because these calls run as that user.
  const std::string payload = quarantinePayload(kOtherUid);
  const std::string notAuthorized = "vornctl: not authorized (org.freedesktop.DBus.Error.AccessDenied)\n";
  const std::string needsPassword =
      "vornctl: interactive authorization required "
      "(org.freedesktop.DBus.Error.InteractiveAuthorizationRequired)\n";
  struct Case {
    const char* rules;
    InvocationCase invocation;
  };
  // With no rule and no terminal to ask on, a call needing authorization ends with status 77 and
  // the interactive-authorization error, and --no-ask-password answers the same. A rule answering
  // no gives the not-authorized error instead, also with 77.
  const Case cases[] = {
      {"", {"version needs no authorization", {"version"}, "", 0, "5\n", ""}},
      {"", {"no rule and no terminal: no password asked", {"quarantineSystemLeftovers", payload}, "", 77, "",
            needsPassword, expectNothingMoved}},
      {"", {"--no-ask-password", {"--no-ask-password", "listQuarantines"}, "", 77, "", needsPassword}},
      {"NO", {"a rule saying no", {"quarantineSystemLeftovers", payload}, "", 77, "", notAuthorized,
              expectNothingMoved}},
      {"YES", {"a rule saying yes", {"listQuarantines"}, "", 0, "{\"records\":[]}\n", ""}},
  };
  for (const auto& c : cases) {
    // An empty rules field means no rule, so empty text is written instead of a rule for the
    // quarantine action.
    writePolkitRules(*c.rules ? polkitRule("ai.vorn.helper.quarantine", c.rules) : "");
    expectInvocation(c.invocation, [&](std::vector<std::string> argv) {
      return runAsOtherUser(argv, c.invocation.input);
    });
  }
}

TEST(Vornctl, RefusedOutsideABundle) {
  // A copy of vornctl outside the app bundle is answered AccessDenied with status 77, even for
  // version, which needs no authorization from the installed command.
  const std::string copy = placeVornctl("/usr/local/bin/vornctl");
  const auto outcome = runCommand({copy, "version"});
  EXPECT_EQ(outcome.status, 77);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "vornctl: access denied (org.freedesktop.DBus.Error.AccessDenied)\n");
}

TEST(Vornctl, AHelperThatCannotStartIsUnreachable) {
  // With the helper executable made to exit at once with status 3, the service cannot be started.
  // vornctl reports status 69 and an error name under org.freedesktop.DBus.Error.Spawn.
  installStandIn("/usr/libexec/ai.vorn.helper", "exit 3");
  const auto outcome = runCommand({kVornctl, "version"});
  EXPECT_EQ(outcome.status, 69);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind("vornctl: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find("(org.freedesktop.DBus.Error.Spawn."), std::string::npos) << outcome.err;
}

// A user with a password whom polkit counts as an administrator, and another user who runs
// vornctl at a terminal and knows that password.
class VornctlAgent : public ::testing::Test {
 protected:
  // vornuser's uid; vornadmin is created with 2100.
  static constexpr unsigned kUserUid = 2101;

  // Creates both users without home directories and sets a password only for vornadmin. The polkit
  // rule names vornadmin as the administrator to authenticate as.
  void SetUp() override {
    for (const auto& user : {std::string("-u 2100 vornadmin"), std::string("-u 2101 vornuser")}) {
      ASSERT_EQ(runCommand({"/bin/sh", "-c", "useradd -M " + user}).status, 0);
    }
    ASSERT_EQ(runCommand({"/usr/sbin/chpasswd"}, "vornadmin:right-horse\n").status, 0);
    writeFile("/etc/polkit-1/rules.d/40-vorn-admin.rules",
              "polkit.addAdminRule(function(action, subject) { return [\"unix-user:vornadmin\"]; });\n");
    makeLeftover();
  }

  // vornctl run as vornuser in a pseudo-terminal, typing `password` at each prompt.
  static CommandOutcome atTerminal(const std::string& password, const std::vector<std::string>& args) {
    // VORN_SOURCE_DIR must point at the source tree that holds the expect script. The script takes
    // the password, then the command to drive. setpriv sets vornuser's uid and gid and clears
    // supplementary groups, so vornctl runs as that user on the script's pseudo-terminal.
    std::vector<std::string> argv{std::string(std::getenv("VORN_SOURCE_DIR")) + "/tests/client/agent_session.exp",
                                  password,
                                  "/usr/bin/setpriv",
                                  "--reuid=" + std::to_string(kUserUid),
                                  "--regid=" + std::to_string(kUserUid),
                                  "--clear-groups",
                                  kVornctl};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv);
  }

  // Only standard output is searched, where the expect session's transcript and its report lines
  // appear.
  static bool has(const CommandOutcome& outcome, const std::string& text) {
    return outcome.out.find(text) != std::string::npos;
  }
};

TEST_F(VornctlAgent, AsksForTheAdministratorsPasswordAndTheCallIsServed) {
  // The banner and "Authenticating as" lines show vornctl's agent asked for vornadmin's password.
  // The report's PROMPTS line may end in \r\n because it passes through a pseudo-terminal.
  const auto session = atTerminal("right-horse", {"--json=short", "quarantineSystemLeftovers", quarantinePayload(kUserUid)});
  EXPECT_TRUE(has(session, "==== AUTHENTICATING FOR ai.vorn.helper.quarantine ====")) << session.out;
  EXPECT_TRUE(has(session, "Authenticating as: vornadmin")) << session.out;
  EXPECT_TRUE(has(session, "==== AUTHENTICATION COMPLETE ====")) << session.out;
  EXPECT_TRUE(has(session, "\"failed\":[],\"bootout\":[]}")) << session.out;
  EXPECT_TRUE(has(session, "\nPROMPTS 1\r\n") || has(session, "\nPROMPTS 1\n")) << session.out;
  EXPECT_TRUE(has(session, "STATUS 0")) << session.out;
  expectQuarantined();
  // No agent outlives the call.
  EXPECT_EQ(runCommand({"/usr/bin/pgrep", "-x", "pkttyagent"}).status, 1);
}

TEST_F(VornctlAgent, AWrongPasswordIsRefused) {
  // The wrong password still gets the banner, but the call ends in the not-authorized error and
  // status 77, and the leftover stays.
  const auto session = atTerminal("wrong-horse", {"quarantineSystemLeftovers", quarantinePayload(kUserUid)});
  EXPECT_TRUE(has(session, "==== AUTHENTICATING FOR ai.vorn.helper.quarantine ====")) << session.out;
  EXPECT_TRUE(has(session, "vornctl: not authorized (org.freedesktop.DBus.Error.AccessDenied)")) << session.out;
  EXPECT_TRUE(has(session, "STATUS 77")) << session.out;
  expectNothingMoved();
  EXPECT_EQ(runCommand({"/usr/bin/pgrep", "-x", "pkttyagent"}).status, 1);
}

TEST_F(VornctlAgent, NoAskPasswordAsksNothing) {
  const auto session =
      atTerminal("right-horse", {"--no-ask-password", "quarantineSystemLeftovers", quarantinePayload(kUserUid)});
  // With --no-ask-password no banner is shown and no prompt is counted. The helper's answer is
  // then the interactive-authorization error, with status 77.
  EXPECT_FALSE(has(session, "AUTHENTICATING")) << session.out;
  EXPECT_TRUE(has(session, "PROMPTS 0")) << session.out;
  EXPECT_TRUE(has(session,
                  "vornctl: interactive authorization required "
                  "(org.freedesktop.DBus.Error.InteractiveAuthorizationRequired)"))
      << session.out;
  EXPECT_TRUE(has(session, "STATUS 77")) << session.out;
  expectNothingMoved();
}

}  // namespace
}  // namespace vorn::test
