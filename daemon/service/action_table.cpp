#include "service/action_table.h"

#include "approvals/approval_runner.h"
#include "maintenance/maintenance.h"
#include "quarantine/system_quarantine.h"
#include "service/authorization.h"
#include "service/helper_action.h"

namespace vorn::service::ActionTable {
namespace {

namespace SystemQuarantine = quarantine::SystemQuarantine;
using approvals::ApprovalRunner::registerApproval;
using Caller = platform::CallerIdentity;

Performed fromTool(maintenance::ToolReply reply) { return Performed{std::move(reply.text), reply.succeeded}; }

template <const std::string_view& Id>
std::string_view always(std::string_view, uint32_t) {
  return Id;
}

constexpr Action kActions[] = {
    // A fixed text, not the version keys of the information property list; anyone may ask.
    {VornHelperAction::version, nullptr, "5", false, nullptr},
    {VornHelperAction::purge,
     [](std::string_view, const Caller&) { return fromTool(maintenance::purge()); },
     {},
     false,
     &always<Authorization::maintenance>},
    {VornHelperAction::periodic,
     [](std::string_view, const Caller&) { return fromTool(maintenance::periodic()); },
     {},
     false,
     &always<Authorization::maintenance>},
    {VornHelperAction::resetUserPermissions,
     [](std::string_view payload, const Caller&) { return fromTool(maintenance::resetUserPermissions(payload)); },
     {},
     true,
     &Authorization::forUserReset},
    {VornHelperAction::quarantineSystemLeftovers,
     [](std::string_view payload, const Caller&) {
       return Performed{SystemQuarantine::run(payload), {}};
     },
     {},
     true,
     &always<Authorization::quarantine>},
    {VornHelperAction::listQuarantines,
     [](std::string_view, const Caller&) {
       return Performed{SystemQuarantine::list(), {}};
     },
     {},
     false,
     &always<Authorization::quarantine>},
    {VornHelperAction::restoreQuarantine,
     [](std::string_view payload, const Caller&) {
       return Performed{SystemQuarantine::restore(payload), {}};
     },
     {},
     true,
     &always<Authorization::quarantine>},
    {VornHelperAction::deleteQuarantine,
     [](std::string_view payload, const Caller&) {
       return Performed{SystemQuarantine::deleteQuarantine(payload), {}};
     },
     {},
     true,
     &always<Authorization::deleteQuarantine>},
    {VornHelperAction::registerApproval,
     [](std::string_view payload, const Caller& caller) {
       return Performed{registerApproval(payload, caller.uid), {}};
     },
     {},
     true,
     &always<Authorization::approve>},
};

}  // namespace

std::span<const Action> actions() { return kActions; }

const Action* find(std::string_view name) {
  for (const auto& action : kActions) {
    if (name == action.name) return &action;
  }
  return nullptr;
}

}  // namespace vorn::service::ActionTable
