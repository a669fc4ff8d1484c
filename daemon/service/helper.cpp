/*
 * Implements the bus call handler the daemon serves. It admits a calling process only when its
 * executable lies in an application bundle with the expected identifier, and it looks actions up
 * in the action table. Unknown and fixed-answer actions are answered at once; any other action
 * runs the row's handler, and the call is recorded in the audit trail. `perform` reuses
 * `instantReply`, so a null row or a fixed answer never reaches a handler or the audit.
 */
#include "service/helper.h"

#include "platform/bundle.h"
#include "platform/process_path.h"
#include "platform/unicode.h"
#include "service/action_table.h"
#include "service/audit.h"

namespace vorn::service {

using platform::Reply;

bool Helper::isAppProcess(pid_t pid) {
  // The caller's own view decides: its root, its mounts (a private /tmp, a container), not ours.
  auto view = platform::openProcessView(pid);
  // A process whose view cannot be opened is not admitted.
  if (!view) return false;
  const std::string path = platform::toValidUtf8(view->executable);
  // The outermost bundle decides: "/A.app/Contents/Library/LoginItems/B.app/..." is judged by A.app.
  const std::size_t marker = path.find(".app/");
  if (marker == std::string::npos) return false;
  // Keeps the ".app" suffix and drops the slash. For "/A.app/Contents/MacOS/A" the marker is at 2,
  // so the bundle is the first 6 characters, "/A.app".
  const std::string bundle = path.substr(0, marker + 4);
  // The bundle is read relative to the caller's root, so it is found among the files that process
  // sees.
  auto identifier = platform::bundleIdentifier(view->root.get(), bundle);
  // Admission needs an exact identifier match; a bundle without an identifier is refused.
  return identifier && *identifier == "vur.urizod.ova";
}

const bus::ActionRow* Helper::find(std::string_view action) { return ActionTable::find(action); }

std::optional<Reply> Helper::instantReply(const bus::ActionRow* row, const std::string& action) {
  if (row == nullptr) return Reply::error(Reply::Kind::UnknownAction, "unknown action: " + action);
  if (!row->fixedAnswer.empty()) return Reply::result(std::string(row->fixedAnswer));
  return std::nullopt;
}

bool Helper::readsPayload(const bus::ActionRow* row) { return row != nullptr && row->readsPayload; }

// An empty name means no polkit check. The same holds for an unknown row, which is answered as
// unknown anyway.
std::string Helper::authorizationFor(const bus::ActionRow* row, std::string_view payload, uint32_t uid) {
  if (row == nullptr || row->authorization == nullptr) return "";
  return std::string(row->authorization(payload, uid));
}

Reply Helper::perform(const bus::ActionRow* row, const std::string& action, std::string_view payload,
                      const bus::CallerIdentity& caller) {
  if (auto instant = instantReply(row, action)) return std::move(*instant);
  // A row with neither a fixed answer nor a handler yields UnhandledAction and no audit entry.
  if (row->handler == nullptr) return Reply::error(Reply::Kind::UnhandledAction, "unhandled action");
  platform::AuditedReply done = row->handler(payload, caller);
  // The handler refused it unread; the audit tells so, and takes nothing of it.
  if (row->readsPayload && payload.size() > row->maxPayloadBytes) done.facts.unreadPayloadBytes = payload.size();
  // The audit runs after the handler returns, so the entry records its outcome; the reply is then
  // passed on unchanged.
  Audit::performed(row->name, done.facts, caller);
  return Reply::result(std::move(done.reply));
}

void Helper::refused(const std::string& action, const bus::CallerIdentity& caller, std::string_view refusal) {
  Audit::refused(action, caller, refusal);
}

}  // namespace vorn::service
