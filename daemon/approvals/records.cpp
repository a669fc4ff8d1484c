#include "approvals/records.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

#include "platform/json.h"
#include "platform/json_members.h"

namespace vorn::approvals {
namespace {

namespace json = platform::json;

// The members of one entry of a request's paths: "dev" and "ino" may be missing or null.
std::vector<json::Member> entryMembers(ApprovalPath& entry) {
  return {{"path", &entry.path}, {"action", &entry.action}, {"dev", &entry.dev}, {"ino", &entry.ino}};
}

// Appends one entry of an approval's paths list, after `opening`; false when a text is not UTF-8.
// An entry whose texts need no escaping, as nearly all, is laid out on the stack and appended at
// once.
bool appendEntry(std::string& out, std::string_view opening, const ApprovalPath& entry) {
  char buffer[512];
  char* at = buffer;
  auto put = [&](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
  auto number = [&](std::string_view key, std::uint64_t value) {
    put(key);
    at = std::to_chars(at, std::end(buffer), value).ptr;
  };
  // Everything but the two texts takes under 100 bytes.
  if (entry.path.size() + entry.action.size() <= sizeof buffer - 128 && json::isPlainText(entry.path) &&
      json::isPlainText(entry.action)) {
    put(opening);
    put("\"");
    put(entry.path);
    put(R"(","action":")");
    put(entry.action);
    put("\"");
  } else {
    out += opening;
    if (!json::appendString(out, entry.path)) return false;
    out += R"(,"action":)";
    if (!json::appendString(out, entry.action)) return false;
  }
  if (entry.dev) number(R"(,"dev":)", *entry.dev);
  if (entry.ino) number(R"(,"ino":)", *entry.ino);
  put("}");
  out.append(buffer, at);
  return true;
}

}  // namespace

std::optional<ApprovalRequest> readApprovalRequest(std::string_view text) {
  if (text.size() > json::kMaxPayloadBytes) return std::nullopt;
  ApprovalRequest request;
  json::RecordsOf<ApprovalPath> paths(request.paths, entryMembers);
  const json::Member members[] = {{"planId", &request.planId},         {"planKind", &request.planKind},
                                  {"appPath", &request.appPath},       {"executor", &request.executor},
                                  {"ttlSeconds", &request.ttlSeconds}, {"paths", &paths}};
  if (!json::readObject(text, members)) return std::nullopt;
  return request;
}

std::optional<std::string> writeExecutionApproval(const ExecutionApproval& approval) {
  // Straight to text, members in declaration order: a plan of 500 entries costs far less this way
  // than through a value tree.
  std::string out;
  out.reserve(256 + 128 * approval.paths.size());
  auto text = [&](std::string_view key, std::string_view value) {
    out += key;
    return json::appendString(out, value);
  };
  out += '{';
  if (!text(R"("schema":)", approval.schema) || !text(R"(,"planId":)", approval.planId) ||
      !text(R"(,"planKind":)", approval.planKind) || !text(R"(,"appPath":)", approval.appPath) ||
      !text(R"(,"executor":)", approval.executor)) {
    return std::nullopt;
  }
  // Numbers written in place, with no string of their own.
  auto number = [&](std::string_view key, auto value) {
    out += key;
    char digits[24];
    out.append(digits, std::to_chars(digits, std::end(digits), value).ptr);
  };
  number(R"(,"approvedAt":)", approval.approvedAt);
  number(R"(,"expiresAt":)", approval.expiresAt);
  out += R"(,"paths":[)";
  for (std::size_t i = 0; i < approval.paths.size(); ++i) {
    if (!appendEntry(out, i == 0 ? R"({"path":)" : R"(,{"path":)", approval.paths[i])) return std::nullopt;
  }
  out += "]}";
  return out;
}

std::optional<std::string> writeApprovalResponse(const ApprovalResponse& response) {
  std::string out = response.ok ? R"({"ok":true)" : R"({"ok":false)";
  if (response.path && !json::appendString(out += R"(,"path":)", *response.path)) return std::nullopt;
  if (response.error && !json::appendString(out += R"(,"error":)", *response.error)) return std::nullopt;
  out += '}';
  return out;
}

}  // namespace vorn::approvals
