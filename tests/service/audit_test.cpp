// The audit trail's entries, composed from a call's request and reply without the journal.
#include "service/audit.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::service {
namespace {

using platform::CallerIdentity;
using platform::JournalPriority;

struct AuditCase {
  const char* desc;
  const char* action;
  std::string payload;
  std::string reply;
  std::optional<bool> toolSucceeded;
  // What is expected: none when the call leaves no entry.
  std::optional<std::string> fields;  // every field but the caller's, in order, as NAME=value
  JournalPriority priority = JournalPriority::Info;
  std::string message = "";
};

std::string fieldsOf(const platform::JournalEntry& entry) {
  std::string text = "MESSAGE_ID=" + std::string(entry.messageId);
  for (const auto& [name, value] : entry.fields) {
    if (name != "VORN_UID" && name != "VORN_PID") text += " " + std::string(name) + "=" + value;
  }
  return text;
}

const std::string kQ = "/Library/Application Support/Vorn/Quarantine/1-A";

TEST(AuditTest, PerformedCallsLeaveOneEntryTellingWhatHappened) {
  const CallerIdentity caller{1000, 4242};
  const AuditCase cases[] = {
      {"version is not recorded", "version", "", "5", {}, std::nullopt},
      {"listing is not recorded", "listQuarantines", "", R"({"records":[]})", {}, std::nullopt},
      {"a quarantine with every item moved", "quarantineSystemLeftovers", R"({"bundleId":"com.example.app"})",
       R"({"quarantine":")" + kQ + R"(","manifest":"m","moved":[{"from":"/a","to":"/b"}],"failed":[],"bootout":[]})",
       {},
       "MESSAGE_ID=a7717fd272374f6c9cbe2ff3382d0cf7 VORN_ACTION=quarantineSystemLeftovers VORN_OUTCOME=done "
       "VORN_QUARANTINE=" + kQ + " VORN_MOVED=1 VORN_FAILED=0",
       JournalPriority::Info, "quarantined 1 item of com.example.app for uid 1000 (pid 4242) into " + kQ},
      {"a quarantine refused as a whole", "quarantineSystemLeftovers", "{",
       R"({"moved":[],"failed":[],"bootout":[],"error":"invalid payload"})", {},
       "MESSAGE_ID=a7717fd272374f6c9cbe2ff3382d0cf7 VORN_ACTION=quarantineSystemLeftovers VORN_OUTCOME=failed "
       "VORN_MOVED=0 VORN_FAILED=0",
       JournalPriority::Warning, "quarantined 0 items of an application for uid 1000 (pid 4242); invalid payload"},
      {"a restore with failures", "restoreQuarantine", R"({"directory":")" + kQ + R"("})",
       R"({"restored":["/a","/b"],"failed":[{"path":"/c","reason":"r"}]})", {},
       "MESSAGE_ID=35cb2867169d4846b91386834eba7b1d VORN_ACTION=restoreQuarantine VORN_OUTCOME=failed "
       "VORN_QUARANTINE=" + kQ + " VORN_RESTORED=2 VORN_FAILED=1",
       JournalPriority::Warning, "restored 2 items from " + kQ + " for uid 1000 (pid 4242); 1 item failed"},
      {"a deletion", "deleteQuarantine", R"({"directory":")" + kQ + R"("})", R"({"deleted":true})", {},
       "MESSAGE_ID=5926f500b19f4bea9b3ef8ce388e006e VORN_ACTION=deleteQuarantine VORN_OUTCOME=done VORN_QUARANTINE=" +
           kQ,
       JournalPriority::Info, "deleted quarantine " + kQ + " for uid 1000 (pid 4242)"},
      {"a deletion that failed", "deleteQuarantine", R"({"directory":"/x"})",
       R"({"deleted":false,"error":"无效的隔离目录"})", {},
       "MESSAGE_ID=5926f500b19f4bea9b3ef8ce388e006e VORN_ACTION=deleteQuarantine VORN_OUTCOME=failed "
       "VORN_QUARANTINE=/x",
       JournalPriority::Warning, "deleting quarantine /x for uid 1000 (pid 4242) failed: 无效的隔离目录"},
      {"an approval refused", "registerApproval", "{}", R"({"ok":false,"error":"invalid payload"})", {},
       "MESSAGE_ID=15ae1c4dfee04afeb25af8d3253dc0be VORN_ACTION=registerApproval VORN_OUTCOME=failed",
       JournalPriority::Warning, "registering an approval for uid 1000 (pid 4242) failed: invalid payload"},
      {"a tool that failed", "periodic", "", "some output", false,
       "MESSAGE_ID=241d57ee1134432eab1183cd96ee1ed5 VORN_ACTION=periodic VORN_OUTCOME=failed", JournalPriority::Warning,
       "ran periodic for uid 1000 (pid 4242): the tool failed"},
      {"a tool that succeeded, whatever it printed", "purge", "", "", true,
       "MESSAGE_ID=241d57ee1134432eab1183cd96ee1ed5 VORN_ACTION=purge VORN_OUTCOME=done", JournalPriority::Info,
       "ran purge for uid 1000 (pid 4242)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const auto entry = Audit::entryForPerformed(c.action, c.payload, c.reply, caller, c.toolSucceeded);
    ASSERT_EQ(entry.has_value(), c.fields.has_value());
    if (!entry) continue;
    EXPECT_EQ(fieldsOf(*entry), *c.fields);
    EXPECT_EQ(entry->priority, c.priority);
    EXPECT_EQ(entry->message, c.message);
    // The caller is always named.
    EXPECT_EQ(entry->fields[2].second, "1000");
    EXPECT_EQ(entry->fields[3].second, "4242");
  }
}

TEST(AuditTest, RefusalsOfCallsThatWouldChangeSomethingAreRecorded) {
  const auto entry = Audit::entryForRefusal("deleteQuarantine", {1000, 7}, "not authorized");
  ASSERT_TRUE(entry);
  EXPECT_EQ(fieldsOf(*entry),
            "MESSAGE_ID=348839fa6d5b45148e76898648eb3ebd VORN_ACTION=deleteQuarantine VORN_OUTCOME=refused");
  EXPECT_EQ(entry->priority, JournalPriority::Notice);
  EXPECT_EQ(entry->message, "refused deleteQuarantine for uid 1000 (pid 7): not authorized");
  EXPECT_FALSE(Audit::entryForRefusal("listQuarantines", {1000, 7}, "not authorized"));
}

}  // namespace
}  // namespace vorn::service
