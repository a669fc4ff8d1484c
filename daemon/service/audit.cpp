#include "service/audit.h"

#include <string>

#include "platform/journal.h"
#include "platform/json.h"
#include "service/helper_action.h"

namespace vorn::service::Audit {
namespace {

using platform::JournalEntry;
using platform::JournalPriority;
namespace json = platform::json;

// One kind of entry per family of calls (journalctl MESSAGE_ID=…).
constexpr std::string_view kQuarantinedId = "a7717fd272374f6c9cbe2ff3382d0cf7";
constexpr std::string_view kRestoredId = "35cb2867169d4846b91386834eba7b1d";
constexpr std::string_view kDeletedId = "5926f500b19f4bea9b3ef8ce388e006e";
constexpr std::string_view kMaintenanceId = "241d57ee1134432eab1183cd96ee1ed5";
constexpr std::string_view kApprovalId = "15ae1c4dfee04afeb25af8d3253dc0be";
constexpr std::string_view kRefusedId = "348839fa6d5b45148e76898648eb3ebd";

// Only actions of the table get here.
bool changesSystem(std::string_view action) {
  return action != VornHelperAction::version && action != VornHelperAction::listQuarantines;
}

std::string items(std::size_t count) { return std::to_string(count) + (count == 1 ? " item" : " items"); }

std::string forCaller(const platform::CallerIdentity& caller) {
  return "uid " + std::to_string(caller.uid) + " (pid " + std::to_string(caller.pid) + ")";
}

JournalEntry entryFor(std::string_view messageId, std::string_view action, bool done,
                      const platform::CallerIdentity& caller) {
  JournalEntry entry;
  entry.messageId = messageId;
  entry.priority = done ? JournalPriority::Info : JournalPriority::Warning;
  entry.fields = {{"VORN_ACTION", std::string(action)},
                  {"VORN_OUTCOME", done ? "done" : "failed"},
                  {"VORN_UID", std::to_string(caller.uid)},
                  {"VORN_PID", std::to_string(caller.pid)}};
  return entry;
}

using Object = std::optional<boost::json::object>;

std::string textMember(const Object& object, const char* key) {
  if (!object) return "";
  const boost::json::string* text = json::stringMember(*object, key);
  return text != nullptr ? std::string(text->subview()) : "";
}

std::size_t listSize(const Object& object, const char* key) {
  if (!object) return 0;
  const boost::json::value* member = object->if_contains(key);
  const boost::json::array* list = member != nullptr ? member->if_array() : nullptr;
  return list != nullptr ? list->size() : 0;
}

bool isTrue(const Object& object, const char* key) {
  if (!object) return false;
  const boost::json::value* member = object->if_contains(key);
  return member != nullptr && member->is_bool() && member->get_bool();
}

// A quarantine's move of items, out of /Library or back: how many went, how many failed, and the
// request's error, as the reply tells them.
struct Moves {
  std::size_t done = 0;
  std::size_t failed = 0;
  std::string error;
};

Moves movesOf(const Object& reply, const char* doneList) {
  if (!reply) return Moves{0, 0, "unreadable reply"};
  return Moves{listSize(reply, doneList), listSize(reply, "failed"), textMember(reply, "error")};
}

// The entry of a quarantining or a restore, its message begun with what moved.
JournalEntry movesEntry(std::string_view messageId, std::string_view action, const Moves& moves,
                        const char* doneField, const std::string& directory, std::string message,
                        const platform::CallerIdentity& caller) {
  JournalEntry entry = entryFor(messageId, action, moves.error.empty() && moves.failed == 0, caller);
  entry.message = std::move(message);
  if (moves.failed != 0) entry.message += "; " + items(moves.failed) + " failed";
  if (!moves.error.empty()) entry.message += "; " + moves.error;
  if (!directory.empty()) entry.fields.emplace_back("VORN_QUARANTINE", directory);
  entry.fields.emplace_back(doneField, std::to_string(moves.done));
  entry.fields.emplace_back("VORN_FAILED", std::to_string(moves.failed));
  return entry;
}

JournalEntry quarantined(std::string_view payload, std::string_view replyText,
                         const platform::CallerIdentity& caller) {
  const auto reply = json::parseObject(replyText);
  const Moves moves = movesOf(reply, "moved");
  const std::string directory = textMember(reply, "quarantine");
  std::string bundleId = textMember(json::parseObject(payload), "bundleId");
  if (bundleId.empty()) bundleId = "an application";

  std::string message = "quarantined " + items(moves.done) + " of " + bundleId + " for " + forCaller(caller);
  if (!directory.empty()) message += " into " + directory;
  return movesEntry(kQuarantinedId, VornHelperAction::quarantineSystemLeftovers, moves, "VORN_MOVED", directory,
                    std::move(message), caller);
}

JournalEntry restored(std::string_view payload, std::string_view replyText, const platform::CallerIdentity& caller) {
  const Moves moves = movesOf(json::parseObject(replyText), "restored");
  const std::string directory = textMember(json::parseObject(payload), "directory");

  std::string message = "restored " + items(moves.done);
  if (!directory.empty()) message += " from " + directory;
  message += " for " + forCaller(caller);
  return movesEntry(kRestoredId, VornHelperAction::restoreQuarantine, moves, "VORN_RESTORED", directory,
                    std::move(message), caller);
}

JournalEntry deleted(std::string_view payload, std::string_view replyText, const platform::CallerIdentity& caller) {
  const auto request = json::parseObject(payload);
  const auto reply = json::parseObject(replyText);
  const bool done = isTrue(reply, "deleted");
  const std::string directory = textMember(request, "directory");

  JournalEntry entry = entryFor(kDeletedId, VornHelperAction::deleteQuarantine, done, caller);
  const std::string what = directory.empty() ? std::string("a quarantine") : "quarantine " + directory;
  entry.message = done ? "deleted " + what + " for " + forCaller(caller)
                       : "deleting " + what + " for " + forCaller(caller) + " failed: " + textMember(reply, "error");
  if (!directory.empty()) entry.fields.emplace_back("VORN_QUARANTINE", directory);
  return entry;
}

JournalEntry approved(std::string_view replyText, const platform::CallerIdentity& caller) {
  const auto reply = json::parseObject(replyText);
  const bool done = isTrue(reply, "ok");
  JournalEntry entry = entryFor(kApprovalId, VornHelperAction::registerApproval, done, caller);
  entry.message = done ? "registered approval " + textMember(reply, "path") + " for " + forCaller(caller)
                       : "registering an approval for " + forCaller(caller) + " failed: " + textMember(reply, "error");
  return entry;
}

JournalEntry maintained(std::string_view action, bool succeeded, const platform::CallerIdentity& caller) {
  JournalEntry entry = entryFor(kMaintenanceId, action, succeeded, caller);
  entry.message = "ran " + std::string(action) + " for " + forCaller(caller);
  if (!succeeded) entry.message += ": the tool failed";
  return entry;
}

}  // namespace

std::optional<JournalEntry> entryForPerformed(std::string_view action, std::string_view payload, std::string_view reply,
                                              const platform::CallerIdentity& caller,
                                              std::optional<bool> toolSucceeded) {
  if (!changesSystem(action)) return std::nullopt;
  if (action == VornHelperAction::quarantineSystemLeftovers) return quarantined(payload, reply, caller);
  if (action == VornHelperAction::restoreQuarantine) return restored(payload, reply, caller);
  if (action == VornHelperAction::deleteQuarantine) return deleted(payload, reply, caller);
  if (action == VornHelperAction::registerApproval) return approved(reply, caller);
  return maintained(action, toolSucceeded.value_or(false), caller);
}

std::optional<JournalEntry> entryForRefusal(std::string_view action, const platform::CallerIdentity& caller,
                                            std::string_view refusal) {
  if (!changesSystem(action)) return std::nullopt;
  JournalEntry entry;
  entry.messageId = kRefusedId;
  entry.priority = JournalPriority::Notice;
  entry.message = "refused " + std::string(action) + " for " + forCaller(caller) + ": " + std::string(refusal);
  entry.fields = {{"VORN_ACTION", std::string(action)},
                  {"VORN_OUTCOME", "refused"},
                  {"VORN_UID", std::to_string(caller.uid)},
                  {"VORN_PID", std::to_string(caller.pid)}};
  return entry;
}

void performed(std::string_view action, std::string_view payload, std::string_view reply,
               const platform::CallerIdentity& caller, std::optional<bool> toolSucceeded) {
  if (auto entry = entryForPerformed(action, payload, reply, caller, toolSucceeded)) platform::sendToJournal(*entry);
}

void refused(std::string_view action, const platform::CallerIdentity& caller, std::string_view refusal) {
  if (auto entry = entryForRefusal(action, caller, refusal)) platform::sendToJournal(*entry);
}

}  // namespace vorn::service::Audit
