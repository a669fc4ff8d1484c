#include "service/helper.h"

#include "platform/bundle.h"
#include "platform/process.h"
#include "platform/process_path.h"
#include "platform/tool_output.h"
#include "platform/unicode.h"
#include "service/action_table.h"
#include "service/audit.h"

namespace vorn::service {

using platform::Reply;

bool Helper::isAppProcess(pid_t pid) {
  // The caller's own view decides: its root, its mounts (a private /tmp, a container), not ours.
  auto view = platform::openProcessView(pid);
  if (!view) return false;
  const std::string path = platform::toValidUtf8(view->executable);
  // The outermost bundle decides: "/A.app/Contents/Library/LoginItems/B.app/..." is judged by A.app.
  const std::size_t marker = path.find(".app/");
  if (marker == std::string::npos) return false;
  const std::string bundle = path.substr(0, marker + 4);
  auto identifier = platform::bundleIdentifier(view->root.get(), bundle);
  return identifier && *identifier == "vur.urizod.ova";
}

std::string Helper::run(const std::string& tool, const std::vector<std::string>& arguments) {
  return platform::rawOutput(platform::runProcess(tool, arguments));
}

std::optional<Reply> Helper::instantReply(const std::string& action) {
  const ActionTable::Action* found = ActionTable::find(action);
  if (found == nullptr) return Reply::error(Reply::Kind::UnknownAction, "unknown action: " + action);
  if (!found->fixedAnswer.empty()) return Reply::result(std::string(found->fixedAnswer));
  return std::nullopt;
}

bool Helper::readsPayload(std::string_view action) {
  const ActionTable::Action* found = ActionTable::find(action);
  return found != nullptr && found->readsPayload;
}

std::string Helper::authorizationFor(const std::string& action, std::string_view payload, uint32_t uid) {
  const ActionTable::Action* found = ActionTable::find(action);
  if (found == nullptr || found->authorization == nullptr) return "";
  return std::string(found->authorization(payload, uid));
}

Reply Helper::perform(const std::string& action, std::string_view payload, const platform::CallerIdentity& caller) {
  const ActionTable::Action* found = ActionTable::find(action);
  if (found == nullptr) return Reply::error(Reply::Kind::UnknownAction, "unknown action: " + action);
  if (!found->fixedAnswer.empty()) return Reply::result(std::string(found->fixedAnswer));
  if (found->handler == nullptr) return Reply::error(Reply::Kind::UnhandledAction, "unhandled action");
  ActionTable::Performed performed = found->handler(payload, caller);
  Audit::performed(action, payload, performed.reply, caller, performed.toolSucceeded);
  return Reply::result(std::move(performed.reply));
}

void Helper::refused(const std::string& action, const platform::CallerIdentity& caller, std::string_view refusal) {
  Audit::refused(action, caller, refusal);
}

}  // namespace vorn::service
