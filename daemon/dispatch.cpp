/*
 * Answers the bus front's questions about each helper action from one fixed table, found by a
 * linear search of names. Only the check for known names and the fixed version answer use the full
 * set of names instead.
 */
#include <string_view>
#include <utility>

#include "approvals/approval_runner.h"
#include "authorization.h"
#include "helper.h"
#include "helper_action.h"
#include "maintenance.h"
#include "quarantine/system_quarantine.h"

namespace vorn {
namespace {

using platform::Reply;
using Handler = std::string (*)(const std::string& payload);
using AuthorizationRule = std::string_view (*)(std::string_view payload, uint32_t uid);

// One action with a handler: what runs it, whether it reads its payload, and the authorization
// a caller other than root needs for it.
struct ActionEntry {
  std::string_view name;
  Handler handler;
  bool readsPayload;
  AuthorizationRule authorization;
};

// Makes a rule that ignores payload and user and always names the same authorization; taking the
// id as a template argument keeps the rule a plain function pointer.
template <const std::string_view& Id>
std::string_view always(std::string_view, uint32_t) {
  return Id;
}

// The handlers in the order in which the names are compared; "version" has a fixed answer.
constexpr ActionEntry kHandlers[] = {
    {VornHelperAction::purge, [](const std::string&) { return Maintenance::purge(); }, false,
     &always<Authorization::maintenance>},
    {VornHelperAction::periodic, [](const std::string&) { return Maintenance::periodic(); }, false,
     &always<Authorization::maintenance>},
    {VornHelperAction::resetUserPermissions, &Maintenance::resetUserPermissions, true, &Authorization::forUserReset},
    {VornHelperAction::quarantineSystemLeftovers, &SystemQuarantine::run, true, &always<Authorization::quarantine>},
    {VornHelperAction::listQuarantines, [](const std::string&) { return SystemQuarantine::list(); }, false,
     &always<Authorization::quarantine>},
    {VornHelperAction::restoreQuarantine, &SystemQuarantine::restore, true, &always<Authorization::quarantine>},
    {VornHelperAction::deleteQuarantine, &SystemQuarantine::deleteQuarantine, true,
     &always<Authorization::deleteQuarantine>},
    {VornHelperAction::registerApproval, &ApprovalRunner::registerApproval, true, &always<Authorization::approve>},
};

// Null for any name not in the table, including version, which has no handler.
const ActionEntry* entryFor(std::string_view action) {
  for (const auto& entry : kHandlers) {
    if (action == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<Reply> Helper::instantReply(const std::string& action) {
  // Names outside the full set are answered here, so they never reach the table's handlers.
  if (!VornHelperAction::all().contains(action)) {
    return Reply::error(Reply::Kind::UnknownAction, "unknown action: " + action);
  }
  // A fixed text, not the version keys of the information property list.
  if (action == VornHelperAction::version) return Reply::result("5");
  return std::nullopt;
}

bool Helper::readsPayload(std::string_view action) {
  const ActionEntry* entry = entryFor(action);
  return entry != nullptr && entry->readsPayload;
}

// A name the table lacks needs no authorization.
std::string Helper::authorizationFor(const std::string& action, std::string_view payload, uint32_t uid) {
  const ActionEntry* entry = entryFor(action);
  return entry == nullptr ? std::string() : std::string(entry->authorization(payload, uid));
}

// The instant answer is checked first, so version and unknown names get the same reply here as
// through instantReply. A known name without a handler gets UnhandledAction.
Reply Helper::perform(const std::string& action, const std::string& payload) {
  if (auto instant = instantReply(action)) return std::move(*instant);
  if (const ActionEntry* entry = entryFor(action)) return Reply::result(entry->handler(payload));
  return Reply::error(Reply::Kind::UnhandledAction, "unhandled action");
}

}  // namespace vorn
