/*
 * Converts approval records to and from JSON. Reading binds each member name to a field and lets
 * `json::readObject` fill a request in place; the paths array is read through `entryMembers`, one
 * record per entry. Writing appends keys and values straight to one string and gives up at the
 * first text that is not UTF-8. `readApprovedBy` reads only the `approvedBy` member of an approval
 * file's text.
 */
#include "approvals/records.h"

#include <vector>

#include "platform/json.h"
#include "platform/json_members.h"
#include "platform/json_write.h"

namespace vorn::approvals {
namespace {

namespace json = platform::json;

// The members of one entry of a request's paths: "dev" and "ino" may be missing or null.
std::vector<json::Member> entryMembers(ApprovalPath& entry) {
  // The members point into `entry` itself, so reading a record fills that entry directly.
  return {{"path", &entry.path}, {"action", &entry.action}, {"dev", &entry.dev}, {"ino", &entry.ino}};
}

// Appends one entry of an approval's paths list; false when a text is not UTF-8.
bool appendEntry(std::string& out, const ApprovalPath& entry) {
  out += R"({"path":)";
  if (!json::appendString(out, entry.path)) return false;
  out += R"(,"action":)";
  if (!json::appendString(out, entry.action)) return false;
  // A missing `dev` or `ino` is left out of the output rather than written as null.
  if (entry.dev) json::appendNumber(out += R"(,"dev":)", *entry.dev);
  if (entry.ino) json::appendNumber(out += R"(,"ino":)", *entry.ino);
  out += '}';
  return true;
}

}  // namespace

std::optional<ApprovalRequest> readApprovalRequest(std::string_view text) {
  // Oversized text is refused before any parsing work is done.
  if (text.size() > json::kMaxPayloadBytes) return std::nullopt;
  ApprovalRequest request;
  // Each entry read from "paths" is appended to `request.paths`.
  json::RecordsOf<ApprovalPath> paths(request.paths, entryMembers);
  const json::Member members[] = {{"planId", &request.planId},         {"planKind", &request.planKind},
                                  {"appPath", &request.appPath},       {"executor", &request.executor},
                                  {"ttlSeconds", &request.ttlSeconds}, {"paths", &paths}};
  if (!json::readObject(text, members)) return std::nullopt;
  return request;
}

std::optional<std::string> writeExecutionApproval(const ExecutionApproval& approval) {
  // Members in declaration order, written straight to text.
  std::string out;
  // The reservation is only an estimate, meant to cut down on reallocations; longer output still
  // grows normally.
  out.reserve(256 + 128 * approval.paths.size());
  auto text = [&](std::string_view key, std::string_view value) {
    out += key;
    return json::appendString(out, value);
  };
  out += '{';
  // The `||` chain stops at the first text that fails; the partly built `out` is then discarded.
  if (!text(R"("schema":)", approval.schema) || !text(R"(,"planId":)", approval.planId) ||
      !text(R"(,"planKind":)", approval.planKind) || !text(R"(,"appPath":)", approval.appPath) ||
      !text(R"(,"executor":)", approval.executor)) {
    return std::nullopt;
  }
  // Numbers need no UTF-8 check, so these appends cannot fail.
  json::appendNumber(out += R"(,"approvedBy":)", approval.approvedBy);
  json::appendNumber(out += R"(,"approvedAt":)", approval.approvedAt);
  json::appendNumber(out += R"(,"expiresAt":)", approval.expiresAt);
  out += R"(,"paths":[)";
  for (std::size_t i = 0; i < approval.paths.size(); ++i) {
    // A comma goes before every entry except the first, and an empty list is written as [].
    if (i > 0) out += ',';
    if (!appendEntry(out, approval.paths[i])) return std::nullopt;
  }
  out += "]}";
  return out;
}

std::optional<std::uint32_t> readApprovedBy(std::string_view text) {
  std::optional<std::uint64_t> approvedBy;
  const json::Member members[] = {{"approvedBy", &approvedBy}};
  // (uid_t)-1 names no user: it is the "unchanged" of chown.
  if (!json::readObject(text, members) || !approvedBy || *approvedBy >= UINT32_MAX) return std::nullopt;
  // Only values up to 4294967294 reach this cast, so it never truncates.
  return static_cast<std::uint32_t>(*approvedBy);
}

std::optional<std::string> writeApprovalResponse(const ApprovalResponse& response) {
  std::string out = response.ok ? R"({"ok":true)" : R"({"ok":false)";
  // Each of `path` and `error` is written whenever it is set, whatever `ok` is; the order is
  // always ok, path, error.
  if (response.path && !json::appendString(out += R"(,"path":)", *response.path)) return std::nullopt;
  if (response.error && !json::appendString(out += R"(,"error":)", *response.error)) return std::nullopt;
  out += '}';
  return out;
}

}  // namespace vorn::approvals
