/*
 * Builds the daemon's one table of actions. Each row pairs an action name with either a fixed
 * answer or a handler, says whether it reads its payload, and names a function that picks the
 * polkit action a caller other than root needs. Handlers adapt the replies of the maintenance,
 * quarantine and approval code to `AuditedReply`, so dispatch and the audit trail see one shape.
 * `actions()` exposes the table in its written order, and `find` searches it by exact name.
 * `VornHelperAction::all` builds its set of names from the same rows.
 */
#include "service/action_table.h"

#include "approvals/approval_runner.h"
#include "maintenance/maintenance.h"
#include "quarantine/system_quarantine.h"
#include "service/authorization.h"
#include "service/bus_contract.h"
#include "service/helper_action.h"

namespace vorn::service::ActionTable {
namespace {

namespace SystemQuarantine = quarantine::SystemQuarantine;
using Caller = bus::CallerIdentity;
using platform::AuditedReply;

// Turns a maintenance tool's reply into the audited shape: its text becomes the reply and its
// success the `done` fact, with every other fact left at its default.
AuditedReply fromTool(maintenance::ToolReply reply) {
  return AuditedReply{std::move(reply.text), {.done = reply.succeeded}};
}

// Gives one function per polkit action name that fits the row's `authorization` pointer type while
// ignoring payload and uid, so `&always<Authorization::quarantine>` answers that name for every
// call. The name is a template parameter because a plain function pointer cannot capture a value.
template <const std::string_view& Id>
std::string_view always(std::string_view, uint32_t) {
  return Id;
}

// Row order is the order `find` compares names in. The "version" row has no handler and no
// authorization, so it is answered by its fixed text for anyone. Only the user reset picks its
// polkit action from the payload. Handlers are captureless lambdas, so they convert to the row's
// plain function pointer.
constexpr Action kActions[] = {
    // A fixed text, not the version keys of the information property list; anyone may ask.
    {.name = VornHelperAction::version, .fixedAnswer = BusContract::protocolVersion},
    {.name = VornHelperAction::purge,
     .handler = [](std::string_view, const Caller&) { return fromTool(maintenance::purge()); },
     .authorization = &always<Authorization::maintenance>},
    {.name = VornHelperAction::periodic,
     .handler = [](std::string_view, const Caller&) { return fromTool(maintenance::periodic()); },
     .authorization = &always<Authorization::maintenance>},
    {.name = VornHelperAction::resetUserPermissions,
     .handler = [](std::string_view payload,
                   const Caller&) { return fromTool(maintenance::resetUserPermissions(payload)); },
     .readsPayload = true,
     .authorization = &Authorization::forUserReset},
    {.name = VornHelperAction::quarantineSystemLeftovers,
     .handler = [](std::string_view payload, const Caller&) { return SystemQuarantine::run(payload); },
     .readsPayload = true,
     .authorization = &always<Authorization::quarantine>},
    {.name = VornHelperAction::listQuarantines,
     .handler = [](std::string_view, const Caller&) { return AuditedReply{SystemQuarantine::list(), {}}; },
     .authorization = &always<Authorization::quarantine>},
    {.name = VornHelperAction::restoreQuarantine,
     .handler = [](std::string_view payload,
                   const Caller& caller) { return SystemQuarantine::restore(payload, caller.uid); },
     .readsPayload = true,
     .authorization = &always<Authorization::quarantine>},
    {.name = VornHelperAction::deleteQuarantine,
     .handler = [](std::string_view payload, const Caller&) { return SystemQuarantine::deleteQuarantine(payload); },
     .readsPayload = true,
     .authorization = &always<Authorization::deleteQuarantine>},
    {.name = VornHelperAction::registerApproval,
     .handler = [](std::string_view payload,
                   const Caller& caller) { return approvals::ApprovalRunner::registerApproval(payload, caller.uid); },
     .readsPayload = true,
     .authorization = &always<Authorization::approve>},
};

}  // namespace

std::span<const Action> actions() { return kActions; }

// A linear search by exact, case-sensitive name over nine rows. The pointer it returns points into
// the static table and stays valid for the program's life; an unknown name gives null, which
// `Helper::instantReply` turns into an UnknownAction error.
const Action* find(std::string_view name) {
  for (const auto& action : actions()) {
    if (name == action.name) return &action;
  }
  return nullptr;
}

}  // namespace vorn::service::ActionTable
