#include "approvals/records.h"

#include <limits>

#include "platform/json.h"

namespace vorn {
namespace {

namespace json = platform::json;

// Each reader fills `out` and answers whether the member was there and of its type. Texts are
// moved out of the parsed value, which is read only once.

bool readText(json::Value& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = std::move(it->get_ref<std::string&>());
  return true;
}

bool readSigned(const json::Value& object, const char* key, std::int64_t& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  auto value = json::wholeSigned(*it);
  if (!value) return false;
  out = *value;
  return true;
}

// Missing and null both leave `out` absent.
bool readOptionalUnsigned(const json::Value& object, const char* key, std::optional<std::uint64_t>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  out = json::wholeUnsigned(*it, std::numeric_limits<std::uint64_t>::max());
  return out.has_value();
}

bool readPath(json::Value& value, ApprovalPath& out) {
  return value.is_object() && readText(value, "path", out.path) && readText(value, "action", out.action) &&
         readOptionalUnsigned(value, "dev", out.dev) && readOptionalUnsigned(value, "ino", out.ino);
}

bool readPaths(json::Value& object, const char* key, std::vector<ApprovalPath>& out) {
  auto list = object.find(key);
  if (list == object.end() || !list->is_array()) return false;
  out.resize(list->size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!readPath((*list)[i], out[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<ApprovalRequest> readApprovalRequest(std::string_view text) {
  if (text.size() > json::kMaxPayloadBytes) return std::nullopt;
  auto object = json::parseObject(text);
  if (!object) return std::nullopt;
  ApprovalRequest request;
  if (readText(*object, "planId", request.planId) && readText(*object, "planKind", request.planKind) &&
      readText(*object, "appPath", request.appPath) && readText(*object, "executor", request.executor) &&
      readSigned(*object, "ttlSeconds", request.ttlSeconds) && readPaths(*object, "paths", request.paths)) {
    return request;
  }
  return std::nullopt;
}

std::optional<std::string> writeExecutionApproval(const ExecutionApproval& approval) {
  // Straight to text, members in declaration order: a plan of 500 entries costs far less this way
  // than through a value tree.
  std::string out;
  out.reserve(256 + 128 * approval.paths.size());
  auto text = [&](std::string_view key, const std::string& value) {
    out += key;
    return json::appendString(out, value);
  };
  out += '{';
  if (!text(R"("schema":)", approval.schema) || !text(R"(,"planId":)", approval.planId) ||
      !text(R"(,"planKind":)", approval.planKind) || !text(R"(,"appPath":)", approval.appPath) ||
      !text(R"(,"executor":)", approval.executor)) {
    return std::nullopt;
  }
  out += R"(,"approvedAt":)" + std::to_string(approval.approvedAt);
  out += R"(,"expiresAt":)" + std::to_string(approval.expiresAt);
  out += R"(,"paths":[)";
  for (std::size_t i = 0; i < approval.paths.size(); ++i) {
    const ApprovalPath& entry = approval.paths[i];
    if (i > 0) out += ',';
    if (!text(R"({"path":)", entry.path) || !text(R"(,"action":)", entry.action)) return std::nullopt;
    if (entry.dev) out += R"(,"dev":)" + std::to_string(*entry.dev);
    if (entry.ino) out += R"(,"ino":)" + std::to_string(*entry.ino);
    out += '}';
  }
  out += "]}";
  return out;
}

std::optional<std::string> writeApprovalResponse(const ApprovalResponse& response) {
  json::Ordered object = json::Ordered::object();
  object["ok"] = response.ok;
  if (response.path) object["path"] = *response.path;
  if (response.error) object["error"] = *response.error;
  return json::encodeCompact(object);
}

}  // namespace vorn
