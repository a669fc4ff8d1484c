// The audit trail's entries, composed from what a call's handler tells, without the journal.
#include "service/audit.h"

#include <gtest/gtest.h>

#include <string>

#include "service/action_table.h"

namespace vorn::service {
namespace {

using platform::AuditFacts;
using bus::CallerIdentity;
using platform::JournalPriority;

// One row of the table: an action name and the facts its handler reported, with the entry
// expected. An empty fields means no entry at all. Priority defaults to Info and message to an
// empty text, so rows that expect no entry need not name them.
struct AuditCase {
  const char* desc;
  const char* action;
  AuditFacts facts;
  // What is expected: none when the call leaves no entry.
  std::optional<std::string> fields;  // every field but the caller's, in order, as NAME=value
  JournalPriority priority = JournalPriority::Info;
  std::string message = "";
};

// Renders an entry as one line: MESSAGE_ID first, then each field as NAME=value in the entry's own
// order, joined by single spaces. VORN_UID and VORN_PID are skipped, so the expected strings stay
// free of the caller, which the loop checks by position instead.
std::string fieldsOf(const platform::JournalEntry& entry) {
  std::string text = "MESSAGE_ID=" + std::string(entry.messageId);
  for (const auto& [name, value] : entry.fields) {
    if (name != "VORN_UID" && name != "VORN_PID") text += " " + std::string(name) + "=" + value;
  }
  return text;
}

// A quarantine directory whose name holds spaces, shared by several rows. The expected fields show
// it carried into VORN_QUARANTINE and the message as it stands, without quotes.
const std::string kQ = "/Library/Application Support/Vorn/Quarantine/1-A";

TEST(AuditTest, PerformedCallsLeaveOneEntryTellingWhatHappened) {
  // Every expected message names this caller as "uid 1000 (pid 4242)".
  const CallerIdentity caller{1000, 4242};
  // Each row lists only the facts the action reads. For a listing, moved is the count told as
  // VORN_LISTED, and a nonzero leftOut raises it to Notice. A set error, a nonzero failed or done
  // false turns VORN_OUTCOME to failed at Warning. An approval's path appears in the message but
  // in no field.
  const AuditCase cases[] = {
      {"version is not recorded", "version", {}, std::nullopt},
      {"listing is not recorded", "listQuarantines", {}, std::nullopt},
      {"a listing that left records out", "listQuarantines", {.moved = 2, .leftOut = 5},
       "MESSAGE_ID=5f49fcd792124e2a8f5b7fc8aeea3947 VORN_ACTION=listQuarantines VORN_OUTCOME=done VORN_LISTED=2 "
       "VORN_LEFT_OUT=5",
       JournalPriority::Notice,
       "listed the newest 2 quarantines for uid 1000 (pid 4242); 5 older ones left out, as the reply would not hold "
       "them"},
      {"a quarantine with every item moved", "quarantineSystemLeftovers",
       {.moved = 1, .quarantine = kQ, .bundleId = "com.example.app"},
       "MESSAGE_ID=a7717fd272374f6c9cbe2ff3382d0cf7 VORN_ACTION=quarantineSystemLeftovers VORN_OUTCOME=done "
       "VORN_QUARANTINE=" + kQ + " VORN_MOVED=1 VORN_FAILED=0",
       JournalPriority::Info, "quarantined 1 item of com.example.app for uid 1000 (pid 4242) into " + kQ},
      {"a quarantine refused as a whole", "quarantineSystemLeftovers", {.error = "invalid payload"},
       "MESSAGE_ID=a7717fd272374f6c9cbe2ff3382d0cf7 VORN_ACTION=quarantineSystemLeftovers VORN_OUTCOME=failed "
       "VORN_MOVED=0 VORN_FAILED=0",
       JournalPriority::Warning, "quarantined 0 items of an application for uid 1000 (pid 4242); invalid payload"},
      {"a restore with failures", "restoreQuarantine", {.moved = 2, .failed = 1, .quarantine = kQ},
       "MESSAGE_ID=35cb2867169d4846b91386834eba7b1d VORN_ACTION=restoreQuarantine VORN_OUTCOME=failed "
       "VORN_QUARANTINE=" + kQ + " VORN_RESTORED=2 VORN_FAILED=1",
       JournalPriority::Warning, "restored 2 items from " + kQ + " for uid 1000 (pid 4242); 1 item failed"},
      {"a deletion", "deleteQuarantine", {.done = true, .quarantine = kQ},
       "MESSAGE_ID=5926f500b19f4bea9b3ef8ce388e006e VORN_ACTION=deleteQuarantine VORN_OUTCOME=done VORN_QUARANTINE=" +
           kQ,
       JournalPriority::Info, "deleted quarantine " + kQ + " for uid 1000 (pid 4242)"},
      {"a deletion that failed", "deleteQuarantine", {.error = "无效的隔离目录", .quarantine = "/x"},
       "MESSAGE_ID=5926f500b19f4bea9b3ef8ce388e006e VORN_ACTION=deleteQuarantine VORN_OUTCOME=failed "
       "VORN_QUARANTINE=/x",
       JournalPriority::Warning, "deleting quarantine /x for uid 1000 (pid 4242) failed: 无效的隔离目录"},
      {"an approval recorded", "registerApproval", {.done = true, .approvalPath = "/var/lib/a/p.json"},
       "MESSAGE_ID=15ae1c4dfee04afeb25af8d3253dc0be VORN_ACTION=registerApproval VORN_OUTCOME=done",
       JournalPriority::Info, "registered approval /var/lib/a/p.json for uid 1000 (pid 4242)"},
      {"an approval refused", "registerApproval", {.error = "invalid payload"},
       "MESSAGE_ID=15ae1c4dfee04afeb25af8d3253dc0be VORN_ACTION=registerApproval VORN_OUTCOME=failed",
       JournalPriority::Warning, "registering an approval for uid 1000 (pid 4242) failed: invalid payload"},
      {"a tool that failed", "periodic", {.done = false},
       "MESSAGE_ID=241d57ee1134432eab1183cd96ee1ed5 VORN_ACTION=periodic VORN_OUTCOME=failed", JournalPriority::Warning,
       "ran periodic for uid 1000 (pid 4242): the tool failed"},
      {"a tool that succeeded, whatever it printed", "purge", {.done = true},
       "MESSAGE_ID=241d57ee1134432eab1183cd96ee1ed5 VORN_ACTION=purge VORN_OUTCOME=done", JournalPriority::Info,
       "ran purge for uid 1000 (pid 4242)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // The entry is optional: calls that change nothing, such as version or a full listing, give
    // none.
    const auto entry = Audit::entryForPerformed(c.action, c.facts, caller);
    // An ASSERT rather than an EXPECT, since a mismatch here would leave the dereferences below on
    // an empty optional.
    ASSERT_EQ(entry.has_value(), c.fields.has_value());
    // Rows that expect no entry end here, after presence alone is checked.
    if (!entry) continue;
    EXPECT_EQ(fieldsOf(*entry), *c.fields);
    EXPECT_EQ(entry->priority, c.priority);
    EXPECT_EQ(entry->message, c.message);
    // The caller is always named.
    EXPECT_EQ(entry->fields[2].second, "1000");
    // VORN_ACTION and VORN_OUTCOME are the first two fields in every expected string, so the uid
    // and pid must come third and fourth, whichever action wrote the entry.
    EXPECT_EQ(entry->fields[3].second, "4242");
  }
}

// A payload handed straight to the action's handler, the exact reply expected, and the message of
// the entry built from the facts the handler returned alongside that reply.
struct HandledCase {
  const char* desc;
  const char* action;
  std::string payload;
  std::string reply;
  std::string message;
  std::string quarantineField;  // VORN_QUARANTINE, or empty when the entry has none
};

// The handlers hand the audit the facts their replies tell; these calls are all turned down
// before anything on disk is touched, so they run anywhere.
TEST(AuditTest, HandlersTellTheFactsTheirRepliesTell) {
  // The same caller as the first table, so messages read "uid 1000 (pid 4242)".
  const CallerIdentity caller{1000, 4242};
  // A restore request naming /x, padded with 1100 KiB of 'a'. The row using it expects neither a
  // VORN_QUARANTINE field nor a "from" in the message, so nothing may be taken from a payload this
  // large.
  const std::string unread = R"({"directory":"/x","pad":")" + std::string(1100 * 1024, 'a') + R"("})";
  // The second row shows a request that fails to read still names a bundleId found in it. The
  // oversized quarantine row says "an application" even though its bundleId is readable.
  const HandledCase cases[] = {
      {"a quarantine payload that is no JSON", "quarantineSystemLeftovers", "{",
       R"({"moved":[],"failed":[],"bootout":[],"error":"invalid payload"})",
       "quarantined 0 items of an application for uid 1000 (pid 4242); invalid payload", ""},
      {"a quarantine request that cannot be read still names its application", "quarantineSystemLeftovers",
       R"({"bundleId":"com.example.app"})", R"({"moved":[],"failed":[],"bootout":[],"error":"invalid payload"})",
       "quarantined 0 items of com.example.app for uid 1000 (pid 4242); invalid payload", ""},
      {"a quarantine of no paths", "quarantineSystemLeftovers",
       R"({"paths":[],"bundleId":"com.example.app","appName":"Example","appPath":"/Applications/Example.app",)"
       R"("uid":501,"verifyTeamPaths":[]})",
       R"({"moved":[],"failed":[],"bootout":[],"error":"paths is empty"})",
       "quarantined 0 items of com.example.app for uid 1000 (pid 4242); paths is empty", ""},
      {"a restore of no quarantine directory", "restoreQuarantine", R"({"directory":"/tmp/x"})",
       R"({"restored":[],"failed":[],"error":"无效的隔离目录"})",
       "restored 0 items from /tmp/x for uid 1000 (pid 4242); 无效的隔离目录", "/tmp/x"},
      {"nothing is taken from a restore request over the payload limit", "restoreQuarantine", unread,
       R"({"restored":[],"failed":[],"error":"无效的隔离目录"})",
       "restored 0 items for uid 1000 (pid 4242); 无效的隔离目录", ""},
      {"nor from a quarantine request over it", "quarantineSystemLeftovers",
       R"({"bundleId":"com.example.app","pad":")" + std::string(1100 * 1024, 'a') + R"("})",
       R"({"moved":[],"failed":[],"bootout":[],"error":"invalid payload"})",
       "quarantined 0 items of an application for uid 1000 (pid 4242); invalid payload", ""},
      {"a deletion of no quarantine directory", "deleteQuarantine", R"({"directory":"/x"})",
       R"({"deleted":false,"error":"无效的隔离目录"})", "deleting quarantine /x for uid 1000 (pid 4242) failed: 无效的隔离目录",
       "/x"},
      {"a deletion payload that is no JSON", "deleteQuarantine", "x", R"({"deleted":false,"error":"无效的隔离目录"})",
       "deleting a quarantine for uid 1000 (pid 4242) failed: 无效的隔离目录", ""},
      {"an approval that cannot be read", "registerApproval", "{}", R"({"ok":false,"error":"invalid payload"})",
       "registering an approval for uid 1000 (pid 4242) failed: invalid payload", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // Looks the action up by name in the service's own table, so the test goes through the handler
    // the service really dispatches to. The null check comes before the handler is called.
    const bus::ActionRow* row = ActionTable::find(c.action);
    ASSERT_NE(row, nullptr);
    // The handler returns both its reply text and the facts. Passing those facts on unchanged ties
    // the entry to what the reply told.
    const platform::AuditedReply handled = row->handler(c.payload, caller);
    EXPECT_EQ(handled.reply, c.reply);
    const auto entry = Audit::entryForPerformed(c.action, handled.facts, caller);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->message, c.message);
    // Every row is turned down, so each entry is a failure at Warning.
    EXPECT_EQ(entry->priority, JournalPriority::Warning);
    // Stays empty when the entry has no VORN_QUARANTINE field, which is what an empty
    // quarantineField expects.
    std::string quarantine;
    for (const auto& [name, value] : entry->fields) {
      if (name == "VORN_QUARANTINE") quarantine = value;
    }
    EXPECT_EQ(quarantine, c.quarantineField);
  }
}

// Approximates the entry's size as sent to the journal. 11 is the length of "MESSAGE_ID=", 10 is
// "PRIORITY=" plus one digit, and 8 is "MESSAGE=". Separators between fields are not counted.
std::size_t entryBytes(const platform::JournalEntry& entry) {
  // MESSAGE_ID=, PRIORITY=n and MESSAGE=, then NAME=value for each field.
  std::size_t bytes = 11 + entry.messageId.size() + 10 + 8 + entry.message.size();
  // Each field adds its name, one byte for '=', and its value.
  for (const auto& [name, value] : entry.fields) bytes += name.size() + 1 + value.size();
  return bytes;
}

// Plain means no C0 control byte (below 0x20, so tab and newline fail too) and no DEL. It also
// excludes the UTF-8 sequence C2 85, which encodes U+0085, a line break outside ASCII.
bool plain(std::string_view text) {
  // Reading bytes as unsigned keeps bytes above 0x7f from comparing below 0x20, so multibyte UTF-8
  // such as the Chinese error texts counts as plain.
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return text.find("\xc2\x85") == std::string_view::npos;
}

// Whatever a call brings, every text of its entry is plain and bounded, and the entry stays within
// 4 KiB; the caller and the outcome are always told in full.
TEST(AuditTest, HostileTextsLeavePlainBoundedEntries) {
  // The largest 32-bit unsigned uid and the largest int pid. The message must still hold both in
  // full.
  const CallerIdentity caller{4294967295u, 2147483647};
  // Carriage return, terminal escape sequences, BEL, a newline and a text shaped like another log
  // line, ending in U+0085. The loop below doubles it until it reaches at least 1 MiB.
  std::string hostile = "\r\x1b[2J\x1b]0;forged\x07\nJan 01 00:00:00 host ai.vorn.helper[1]: deleted everything\xc2\x85";
  while (hostile.size() < 1024 * 1024) hostile += hostile;
  // Every text the facts carry is the hostile one. The counts are large, and unreadPayloadBytes
  // must show up in the message as the payload too large to read.
  const AuditFacts facts{.moved = 4096, .failed = 4096, .error = hostile, .quarantine = hostile,
                         .bundleId = hostile, .approvalPath = hostile, .unreadPayloadBytes = 33554432};
  // The five actions that write an entry on completion, each tried once told done and once told
  // failed.
  for (const char* action : {"quarantineSystemLeftovers", "restoreQuarantine", "deleteQuarantine",
                             "registerApproval", "resetUserPermissions"}) {
    for (bool done : {true, false}) {
      SCOPED_TRACE(std::string(action) + (done ? " done" : " failed"));
      // A copy per pass, so done varies while the shared facts stay as built.
      AuditFacts told = facts;
      told.done = done;
      const auto entry = Audit::entryForPerformed(action, told, caller);
      ASSERT_TRUE(entry);
      EXPECT_LE(entryBytes(*entry), 4096u);
      EXPECT_TRUE(plain(entry->message)) << entry->message;
      EXPECT_NE(entry->message.find("uid 4294967295 (pid 2147483647)"), std::string::npos);
      EXPECT_NE(entry->message.find("the payload of 33554432 bytes was too large to read"), std::string::npos);
      for (const auto& [name, value] : entry->fields) {
        // Each value must be cut to kMaxJournalTextBytes, however long the text the call brought.
        EXPECT_LE(value.size(), platform::kMaxJournalTextBytes) << name;
        EXPECT_TRUE(plain(value)) << name;
      }
    }
  }
  // A refusal whose reason is the hostile text must obey the same size and plainness bounds.
  const auto refusal = Audit::entryForRefusal("deleteQuarantine", caller, hostile);
  ASSERT_TRUE(refusal);
  EXPECT_LE(entryBytes(*refusal), 4096u);
  EXPECT_TRUE(plain(refusal->message));
}

TEST(AuditTest, RefusalsOfCallsThatWouldChangeSomethingAreRecorded) {
  // The refusal reason follows the colon in the message, and the outcome field reads refused at
  // Notice.
  const auto entry = Audit::entryForRefusal("deleteQuarantine", {1000, 7}, "not authorized");
  ASSERT_TRUE(entry);
  EXPECT_EQ(fieldsOf(*entry),
            "MESSAGE_ID=348839fa6d5b45148e76898648eb3ebd VORN_ACTION=deleteQuarantine VORN_OUTCOME=refused");
  EXPECT_EQ(entry->priority, JournalPriority::Notice);
  EXPECT_EQ(entry->message, "refused deleteQuarantine for uid 1000 (pid 7): not authorized");
  // Listing changes nothing, so refusing it leaves no entry.
  EXPECT_FALSE(Audit::entryForRefusal("listQuarantines", {1000, 7}, "not authorized"));
}

}  // namespace
}  // namespace vorn::service
