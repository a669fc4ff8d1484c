/*
 * Turns the facts a handler reported for one call into at most one structured journal entry and
 * sends it. `performed` and `refused` are thin senders over `entryForPerformed` and
 * `entryForRefusal`, which pick a builder by action name. Every builder except the refusal starts
 * from `entryFor`, which sets the message id, the priority and the common action, outcome, uid and
 * pid fields, then adds its own message and fields. Each text that came from a call passes through
 * `shown` before it reaches a message or field.
 */
#include "service/audit.h"

#include <string>

#include "platform/journal.h"
#include "service/helper_action.h"

namespace vorn::service::Audit {
namespace {

using platform::AuditFacts;
using platform::JournalEntry;
using platform::JournalPriority;

// One kind of entry per family of calls (journalctl MESSAGE_ID=…).
constexpr std::string_view kQuarantinedId = "a7717fd272374f6c9cbe2ff3382d0cf7";
constexpr std::string_view kRestoredId = "35cb2867169d4846b91386834eba7b1d";
constexpr std::string_view kDeletedId = "5926f500b19f4bea9b3ef8ce388e006e";
constexpr std::string_view kMaintenanceId = "241d57ee1134432eab1183cd96ee1ed5";
constexpr std::string_view kApprovalId = "15ae1c4dfee04afeb25af8d3253dc0be";
constexpr std::string_view kRefusedId = "348839fa6d5b45148e76898648eb3ebd";
constexpr std::string_view kListingCutId = "5f49fcd792124e2a8f5b7fc8aeea3947";

// Only actions of the table get here.
bool changesSystem(std::string_view action) {
  // Everything except the version query and the listing counts as changing the system. A new table
  // action is therefore recorded by default and falls through to `maintained` in
  // `entryForPerformed`.
  return action != VornHelperAction::version && action != VornHelperAction::listQuarantines;
}

// Uses the singular only for exactly one: 0 gives "0 items", 1 gives "1 item" and 2 gives "2
// items".
std::string items(std::size_t count) { return std::to_string(count) + (count == 1 ? " item" : " items"); }

// A text a call brought or caused, as the journal may carry it: plain and bounded.
std::string shown(std::string_view text) { return platform::journalText(text); }

// Identifies the caller by user and process id, e.g. "uid 501 (pid 4242)". Both are numbers, so
// they need no `shown`.
std::string forCaller(const bus::CallerIdentity& caller) {
  return "uid " + std::to_string(caller.uid) + " (pid " + std::to_string(caller.pid) + ")";
}

// What an entry adds for a payload refused unread: its size, and nothing of it.
std::string unread(const AuditFacts& facts) {
  // Zero means nothing was refused unread, so nothing is added. `Helper::perform` sets the count
  // only for a payload above the row's limit.
  if (facts.unreadPayloadBytes == 0) return "";
  return "; the payload of " + std::to_string(facts.unreadPayloadBytes) + " bytes was too large to read";
}

JournalEntry entryFor(std::string_view messageId, std::string_view action, bool done,
                      const bus::CallerIdentity& caller) {
  JournalEntry entry;
  entry.messageId = messageId;
  // A failed call is raised to Warning so it stands out from routine Info entries; refusals and
  // cut listings use Notice instead.
  entry.priority = done ? JournalPriority::Info : JournalPriority::Warning;
  // These four fields come first; builders append their own with emplace_back, so the common ones
  // keep their positions.
  entry.fields = {{"VORN_ACTION", shown(action)},
                  {"VORN_OUTCOME", done ? "done" : "failed"},
                  {"VORN_UID", std::to_string(caller.uid)},
                  {"VORN_PID", std::to_string(caller.pid)}};
  return entry;
}

// The entry of a quarantining or a restore, its message begun with what moved.
JournalEntry movesEntry(std::string_view messageId, std::string_view action, const AuditFacts& facts,
                        const char* doneField, std::string message, const bus::CallerIdentity& caller) {
  // The call counts as done only with no overall error and no failed item. A quarantining that
  // moved 5 items but failed 1 is therefore logged as failed, at Warning.
  JournalEntry entry = entryFor(messageId, action, facts.error.empty() && facts.failed == 0, caller);
  entry.message = std::move(message);
  if (facts.failed != 0) entry.message += "; " + items(facts.failed) + " failed";
  if (!facts.error.empty()) entry.message += "; " + shown(facts.error);
  entry.message += unread(facts);
  // The quarantine field is left out, rather than sent empty, when the request named none.
  if (!facts.quarantine.empty()) entry.fields.emplace_back("VORN_QUARANTINE", shown(facts.quarantine));
  // `doneField` lets quarantining and restore share this builder while naming the count VORN_MOVED
  // or VORN_RESTORED.
  entry.fields.emplace_back(doneField, std::to_string(facts.moved));
  entry.fields.emplace_back("VORN_FAILED", std::to_string(facts.failed));
  return entry;
}

JournalEntry quarantined(const AuditFacts& facts, const bus::CallerIdentity& caller) {
  // A request with an empty bundle id is described generically rather than with an empty name.
  const std::string bundleId = facts.bundleId.empty() ? std::string("an application") : shown(facts.bundleId);
  std::string message = "quarantined " + items(facts.moved) + " of " + bundleId + " for " + forCaller(caller);
  if (!facts.quarantine.empty()) message += " into " + shown(facts.quarantine);
  return movesEntry(kQuarantinedId, VornHelperAction::quarantineSystemLeftovers, facts, "VORN_MOVED",
                    std::move(message), caller);
}

JournalEntry restored(const AuditFacts& facts, const bus::CallerIdentity& caller) {
  std::string message = "restored " + items(facts.moved);
  if (!facts.quarantine.empty()) message += " from " + shown(facts.quarantine);
  message += " for " + forCaller(caller);
  return movesEntry(kRestoredId, VornHelperAction::restoreQuarantine, facts, "VORN_RESTORED", std::move(message),
                    caller);
}

JournalEntry deleted(const AuditFacts& facts, const bus::CallerIdentity& caller) {
  JournalEntry entry = entryFor(kDeletedId, VornHelperAction::deleteQuarantine, facts.done, caller);
  const std::string what =
      facts.quarantine.empty() ? std::string("a quarantine") : "quarantine " + shown(facts.quarantine);
  // Deletion reports one outcome rather than item counts. `facts.done` chooses between the success
  // sentence and the failure sentence carrying the error.
  entry.message = facts.done ? "deleted " + what + " for " + forCaller(caller)
                             : "deleting " + what + " for " + forCaller(caller) + " failed: " + shown(facts.error);
  entry.message += unread(facts);
  if (!facts.quarantine.empty()) entry.fields.emplace_back("VORN_QUARANTINE", shown(facts.quarantine));
  return entry;
}

JournalEntry approved(const AuditFacts& facts, const bus::CallerIdentity& caller) {
  JournalEntry entry = entryFor(kApprovalId, VornHelperAction::registerApproval, facts.done, caller);
  // Only a successful registration has an approval path to name; a failure names the error
  // instead.
  entry.message = facts.done ? "registered approval " + shown(facts.approvalPath) + " for " + forCaller(caller)
                             : "registering an approval for " + forCaller(caller) + " failed: " + shown(facts.error);
  entry.message += unread(facts);
  return entry;
}

JournalEntry maintained(std::string_view action, const AuditFacts& facts, const bus::CallerIdentity& caller) {
  JournalEntry entry = entryFor(kMaintenanceId, action, facts.done, caller);
  entry.message = "ran " + shown(action) + " for " + forCaller(caller);
  // The tool's own output is not copied here, only whether it succeeded, as `fromTool` set `done`.
  if (!facts.done) entry.message += ": the tool failed";
  entry.message += unread(facts);
  return entry;
}

}  // namespace

// A listing that changes nothing is recorded only when its reply could not hold every record.
JournalEntry listingCut(const AuditFacts& facts, const bus::CallerIdentity& caller) {
  // A cut listing is not a failure, so it passes done as true and is then set to Notice. Here
  // `facts.moved` carries the number of records listed, not moved items.
  JournalEntry entry = entryFor(kListingCutId, VornHelperAction::listQuarantines, true, caller);
  entry.priority = JournalPriority::Notice;
  entry.message = "listed the newest " + std::to_string(facts.moved) + " quarantines for " + forCaller(caller) +
                  "; " + std::to_string(facts.leftOut) + " older ones left out, as the reply would not hold them";
  entry.fields.emplace_back("VORN_LISTED", std::to_string(facts.moved));
  entry.fields.emplace_back("VORN_LEFT_OUT", std::to_string(facts.leftOut));
  return entry;
}

std::optional<JournalEntry> entryForPerformed(std::string_view action, const AuditFacts& facts,
                                              const bus::CallerIdentity& caller) {
  // This test must come before `changesSystem`, which would drop every listing. A listing that fit
  // in its reply (leftOut 0) falls through and gets no entry.
  if (action == VornHelperAction::listQuarantines && facts.leftOut > 0) return listingCut(facts, caller);
  if (!changesSystem(action)) return std::nullopt;
  if (action == VornHelperAction::quarantineSystemLeftovers) return quarantined(facts, caller);
  if (action == VornHelperAction::restoreQuarantine) return restored(facts, caller);
  if (action == VornHelperAction::deleteQuarantine) return deleted(facts, caller);
  if (action == VornHelperAction::registerApproval) return approved(facts, caller);
  // The remaining table actions, purge, periodic and resetUserPermissions, are all maintenance
  // runs.
  return maintained(action, facts, caller);
}

std::optional<JournalEntry> entryForRefusal(std::string_view action, const bus::CallerIdentity& caller,
                                            std::string_view refusal) {
  // A refused query changes nothing either, so it is not recorded.
  if (!changesSystem(action)) return std::nullopt;
  JournalEntry entry;
  entry.messageId = kRefusedId;
  entry.priority = JournalPriority::Notice;
  entry.message = "refused " + shown(action) + " for " + forCaller(caller) + ": " + shown(refusal);
  // The fields are built here rather than through `entryFor`, since the outcome is "refused", not
  // done or failed.
  entry.fields = {{"VORN_ACTION", shown(action)},
                  {"VORN_OUTCOME", "refused"},
                  {"VORN_UID", std::to_string(caller.uid)},
                  {"VORN_PID", std::to_string(caller.pid)}};
  return entry;
}

void performed(std::string_view action, const AuditFacts& facts, const bus::CallerIdentity& caller) {
  // Sends only when an entry was built; calls that are not recorded never reach the journal.
  if (auto entry = entryForPerformed(action, facts, caller)) platform::sendToJournal(*entry);
}

void refused(std::string_view action, const bus::CallerIdentity& caller, std::string_view refusal) {
  if (auto entry = entryForRefusal(action, caller, refusal)) platform::sendToJournal(*entry);
}

}  // namespace vorn::service::Audit
