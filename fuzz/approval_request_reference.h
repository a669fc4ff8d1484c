/*
 * Reads a registerApproval payload the slow, plain way and yields the answer the event reader must
 * match. The text is size-checked and parsed whole by objectByValueTree, which also applies the
 * depth and exponent limits. Each required member is then looked up and type-checked in turn, and
 * the first one that is missing or mistyped makes the whole answer nullopt. The small readers in
 * `reference` return false instead of throwing, so they chain with short-circuit `||`. Numbers go
 * through numberOf and then platform::json's wholeSigned and wholeUnsigned for their range rules.
 */
#pragma once

// The reading of a registerApproval payload through a whole value tree, the plain way: the fuzz
// target holds the daemon's event reader to exactly these answers.

#include <limits>
#include <optional>
#include <string_view>

#include "approvals/records.h"
#include "value_tree_reference.h"

namespace vorn::fuzz {

using approvals::ApprovalPath;
using approvals::ApprovalRequest;

namespace reference {

namespace json = platform::json;
using Value = nlohmann::json;

// Succeeds only when the member is present and a string; a number or null under `key` counts as
// missing, and `out` is left untouched on failure.
inline bool readText(Value& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

inline bool readTextOf(const Value& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get_ref<const std::string&>();
  return true;
}

// numberOf gives nullopt for any non-number, and wholeSigned then decides whether the value counts
// as a whole int64.
inline bool readSigned(const Value& object, const char* key, std::int64_t& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  const auto number = numberOf(*it);
  auto value = number ? json::wholeSigned(*number) : std::nullopt;
  if (!value) return false;
  out = *value;
  return true;
}

// Absent and null both succeed with `out` cleared, so {"dev":null} reads the same as no dev. Any
// other value must be a whole number no larger than UINT64_MAX.
inline bool readOptionalUnsigned(const Value& object, const char* key, std::optional<std::uint64_t>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  const auto number = numberOf(*it);
  out = number ? json::wholeUnsigned(*number, std::numeric_limits<std::uint64_t>::max()) : std::nullopt;
  return out.has_value();
}

// Each element of `paths` must itself be an object with text members path and action; dev and ino
// may be left out.
inline bool readPath(const Value& value, ApprovalPath& out) {
  return value.is_object() && readTextOf(value, "path", out.path) && readTextOf(value, "action", out.action) &&
         readOptionalUnsigned(value, "dev", out.dev) && readOptionalUnsigned(value, "ino", out.ino);
}

}  // namespace reference

inline std::optional<ApprovalRequest> approvalRequestByValueTree(std::string_view text) {
  namespace r = reference;
  // Oversized text is refused before any parsing is done.
  if (text.size() > platform::json::kMaxPayloadBytes) return std::nullopt;
  auto object = r::objectByValueTree(text);
  if (!object) return std::nullopt;
  ApprovalRequest request;
  // Members are read in a fixed order and the first failure returns nullopt; members not named
  // here, such as an unknown "pad", are ignored.
  if (!r::readText(*object, "planId", request.planId) || !r::readText(*object, "planKind", request.planKind) ||
      !r::readText(*object, "appPath", request.appPath) || !r::readText(*object, "executor", request.executor) ||
      !r::readSigned(*object, "ttlSeconds", request.ttlSeconds)) {
    return std::nullopt;
  }
  auto list = object->find("paths");
  // An empty `paths` array passes, and no count limit is applied here.
  if (list == object->end() || !list->is_array()) return std::nullopt;
  for (const r::Value& item : *list) {
    ApprovalPath path;
    if (!r::readPath(item, path)) return std::nullopt;
    request.paths.push_back(std::move(path));
  }
  return request;
}

}  // namespace vorn::fuzz
