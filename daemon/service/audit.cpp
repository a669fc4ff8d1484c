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

std::string textMember(const std::optional<json::Value>& object, const char* key) {
  if (!object) return "";
  const std::string* text = json::stringMember(*object, key);
  return text != nullptr ? *text : "";
}

std::size_t listSize(const std::optional<json::Value>& object, const char* key) {
  if (!object) return 0;
  const json::Value* list = json::arrayMember(*object, key);
  return list != nullptr ? list->size() : 0;
}

JournalEntry quarantined(std::string_view payload, std::string_view replyText,
                         const platform::CallerIdentity& caller) {
  const auto request = json::parseObject(payload);
  const auto reply = json::parseObject(replyText);
  const std::string error = reply ? textMember(reply, "error") : "unreadable reply";
  const std::size_t moved = listSize(reply, "moved");
  const std::size_t failed = listSize(reply, "failed");
  const std::string directory = textMember(reply, "quarantine");
  std::string bundleId = textMember(request, "bundleId");
  if (bundleId.empty()) bundleId = "an application";

  JournalEntry entry = entryFor(kQuarantinedId, VornHelperAction::quarantineSystemLeftovers,
                                error.empty() && failed == 0, caller);
  entry.message = "quarantined " + items(moved) + " of " + bundleId + " for " + forCaller(caller);
  if (!directory.empty()) entry.message += " into " + directory;
  if (failed != 0) entry.message += "; " + items(failed) + " failed";
  if (!error.empty()) entry.message += "; " + error;
  if (!directory.empty()) entry.fields.emplace_back("VORN_QUARANTINE", directory);
  entry.fields.emplace_back("VORN_MOVED", std::to_string(moved));
  entry.fields.emplace_back("VORN_FAILED", std::to_string(failed));
  return entry;
}

JournalEntry restored(std::string_view payload, std::string_view replyText, const platform::CallerIdentity& caller) {
  const auto request = json::parseObject(payload);
  const auto reply = json::parseObject(replyText);
  const std::string error = reply ? textMember(reply, "error") : "unreadable reply";
  const std::size_t restoredItems = listSize(reply, "restored");
  const std::size_t failed = listSize(reply, "failed");
  const std::string directory = textMember(request, "directory");

  JournalEntry entry =
      entryFor(kRestoredId, VornHelperAction::restoreQuarantine, error.empty() && failed == 0, caller);
  entry.message = "restored " + items(restoredItems);
  if (!directory.empty()) entry.message += " from " + directory;
  entry.message += " for " + forCaller(caller);
  if (failed != 0) entry.message += "; " + items(failed) + " failed";
  if (!error.empty()) entry.message += "; " + error;
  if (!directory.empty()) entry.fields.emplace_back("VORN_QUARANTINE", directory);
  entry.fields.emplace_back("VORN_RESTORED", std::to_string(restoredItems));
  entry.fields.emplace_back("VORN_FAILED", std::to_string(failed));
  return entry;
}

JournalEntry deleted(std::string_view payload, std::string_view replyText, const platform::CallerIdentity& caller) {
  const auto request = json::parseObject(payload);
  const auto reply = json::parseObject(replyText);
  const bool done = reply && reply->is_object() && reply->contains("deleted") && (*reply)["deleted"] == true;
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
  const bool done = reply && reply->is_object() && reply->contains("ok") && (*reply)["ok"] == true;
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
