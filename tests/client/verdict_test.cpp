// Which of the helper's replies vornctl reports as failures (exit status 1), action by action.

#include "verdict.h"

#include <gtest/gtest.h>

#include <string>

namespace vornctl {
namespace {

// Text replies, by these cases: version and an unknown action are no failures. purge passes only
// with empty output. periodic fails when a line starts with "periodic:" but not when the word
// comes mid-line. resetUserPermissions passes only with its "reset" summary line, so diskutil's
// complaint and empty output fail. A reply starting "failed:", the shape of a tool that could not
// start, fails for each of purge, periodic and resetUserPermissions.
TEST(Verdict, TellsFailuresActionByAction) {
  struct Case {
    const char* desc;
    const char* action;
    std::string reply;
    bool failure;
  };
  // JSON actions fail when the reply is not a JSON object (plain text, an array, or empty). They
  // also fail when the object has an error member, a non-empty "failed" array, or "deleted" or
  // "ok" set to false, even with no error member.
  const Case cases[] = {
      {"version answers its number", "version", "5", false},
      {"an action vornctl does not know", "newAction", R"({"error":"x"})", false},
      {"purge that printed nothing", "purge", "", false},
      {"purge that complained", "purge", "purge: not permitted\n", true},
      {"purge not started", "purge", "failed: No such file or directory", true},
      {"periodic with the scripts' output", "periodic", "/etc/cron.daily/job:\ndaily ran\n", false},
      {"periodic with nothing to run", "periodic", "", false},
      {"periodic not started", "periodic", "failed: Permission denied", true},
      {"periodic's own complaint after output", "periodic", "/etc/cron.daily/a:\nok\nperiodic: /etc/cron.weekly: Permission denied\n", true},
      {"a script that mentions periodic mid-line", "periodic", "run by periodic: fine\n", false},
      {"a reset done", "resetUserPermissions",
       "reset /home/a for user a (uid 1001, gid 1001, mode 0700): 3 checked, 3 changed, 0 skipped\n", false},
      {"a reset with skipped entries", "resetUserPermissions",
       "skipped /home/a/x: link\nreset /home/a for user a (uid 1001, gid 1001, mode 0700): 3 checked, 2 changed, 1 skipped\n",
       false},
      {"diskutil refused the user id", "resetUserPermissions", "diskutil: invalid user id: \"abc\"\n", true},
      {"diskutil not started", "resetUserPermissions", "failed: No such file or directory", true},
      {"diskutil said nothing", "resetUserPermissions", "", true},
      {"a quarantine made", "quarantineSystemLeftovers",
       R"({"quarantine":"/q","manifest":"/q/manifest.json","moved":[{"from":"/a","to":"/q/x"}],"failed":[],"bootout":[]})", false},
      {"a quarantine with refused paths", "quarantineSystemLeftovers",
       R"({"quarantine":"/q","manifest":"/q/m","moved":[],"failed":[{"path":"/a","reason":"r"}],"bootout":[]})", true},
      {"an invalid quarantine request", "quarantineSystemLeftovers",
       R"({"moved":[],"failed":[],"bootout":[],"error":"invalid payload"})", true},
      {"the list", "listQuarantines", R"({"records":[]})", false},
      {"the list unreadable", "listQuarantines", R"({"records":[],"error":"无法读取隔离目录"})", true},
      {"a restore done", "restoreQuarantine", R"({"restored":["/a"],"failed":[]})", false},
      {"a restore refused", "restoreQuarantine", R"({"restored":[],"failed":[],"error":"无效的隔离目录"})", true},
      {"a restore in part", "restoreQuarantine", R"({"restored":["/a"],"failed":[{"path":"/b","reason":"目标已存在，未覆盖"}]})", true},
      {"a delete done", "deleteQuarantine", R"({"deleted":true})", false},
      {"a delete of nothing", "deleteQuarantine", R"({"deleted":false,"error":"隔离目录不存在"})", true},
      {"a delete false without error", "deleteQuarantine", R"({"deleted":false})", true},
      {"an approval written", "registerApproval", R"({"ok":true,"path":"/p.json"})", false},
      {"an approval refused", "registerApproval", R"({"ok":false,"error":"plan rejected"})", true},
      {"encode failed", "registerApproval", R"({"ok":false,"error":"encode failed"})", true},
      {"a JSON action answering no JSON", "listQuarantines", "oops", true},
      {"a JSON action answering an array", "deleteQuarantine", "[]", true},
      {"an empty JSON reply", "restoreQuarantine", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replyIsFailure(c.action, {c.reply.data(), c.reply.size()}), c.failure) << c.desc;
  }
}

}  // namespace
}  // namespace vornctl
