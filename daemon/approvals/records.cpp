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

json::Ordered pathsJson(const std::vector<ApprovalPath>& paths) {
  json::Ordered list = json::Ordered::array();
  for (const ApprovalPath& entry : paths) {
    json::Ordered item = json::Ordered::object();
    item["path"] = entry.path;
    item["action"] = entry.action;
    if (entry.dev) item["dev"] = *entry.dev;
    if (entry.ino) item["ino"] = *entry.ino;
    list.push_back(std::move(item));
  }
  return list;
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
  json::Ordered object = json::Ordered::object();
  object["schema"] = approval.schema;
  object["planId"] = approval.planId;
  object["planKind"] = approval.planKind;
  object["appPath"] = approval.appPath;
  object["executor"] = approval.executor;
  object["approvedAt"] = approval.approvedAt;
  object["expiresAt"] = approval.expiresAt;
  object["paths"] = pathsJson(approval.paths);
  return json::encodeCompact(object);
}

std::optional<std::string> writeApprovalResponse(const ApprovalResponse& response) {
  json::Ordered object = json::Ordered::object();
  object["ok"] = response.ok;
  if (response.path) object["path"] = *response.path;
  if (response.error) object["error"] = *response.error;
  return json::encodeCompact(object);
}

}  // namespace vorn
