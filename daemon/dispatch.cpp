#include <string_view>
#include <utility>

#include "approvals/approval_runner.h"
#include "helper.h"
#include "helper_action.h"
#include "maintenance.h"
#include "quarantine/system_quarantine.h"

namespace vorn {
namespace {

using platform::Reply;
using Handler = std::string (*)(const std::string& payload);

// The handlers in the order in which the names are compared; "version" has a fixed answer.
constexpr std::pair<std::string_view, Handler> kHandlers[] = {
    {VornHelperAction::purge, [](const std::string&) { return Maintenance::purge(); }},
    {VornHelperAction::periodic, [](const std::string&) { return Maintenance::periodic(); }},
    {VornHelperAction::resetUserPermissions, &Maintenance::resetUserPermissions},
    {VornHelperAction::quarantineSystemLeftovers, &SystemQuarantine::run},
    {VornHelperAction::listQuarantines, [](const std::string&) { return SystemQuarantine::list(); }},
    {VornHelperAction::restoreQuarantine, &SystemQuarantine::restore},
    {VornHelperAction::deleteQuarantine, &SystemQuarantine::deleteQuarantine},
    {VornHelperAction::registerApproval, &ApprovalRunner::registerApproval},
};

}  // namespace

std::optional<Reply> Helper::instantReply(const std::string& action) {
  if (!VornHelperAction::all().contains(action)) {
    return Reply::error(Reply::Kind::UnknownAction, "unknown action: " + action);
  }
  // A fixed text, not the version keys of the information property list.
  if (action == VornHelperAction::version) return Reply::result("5");
  return std::nullopt;
}

Reply Helper::perform(const std::string& action, const std::string& payload) {
  if (auto instant = instantReply(action)) return std::move(*instant);
  for (const auto& [name, handler] : kHandlers) {
    if (action == name) return Reply::result(handler(payload));
  }
  return Reply::error(Reply::Kind::UnhandledAction, "unhandled action");
}

}  // namespace vorn
