/*
 * Builds the reference answer for a quarantineSystemLeftovers payload. The text is size-checked
 * and parsed whole, and then every member is fetched before any of them is judged. paths and
 * verifyTeamPaths must be arrays made only of strings, bundleId, appName and appPath must be
 * strings, and uid must be a whole number no larger than 4294967295. Any failure gives nullopt,
 * which the fuzz target compares with the event reader's own answer.
 */
#pragma once

// The reading of a quarantineSystemLeftovers payload through a whole value tree, the plain way:
// the fuzz target holds the daemon's event reader to exactly these answers.

#include <optional>
#include <string_view>

#include "value_tree_reference.h"
#include "quarantine/request.h"

namespace vorn::fuzz {

using quarantine::kMaxQuarantinePaths;
using quarantine::QuarantineRequest;

// A missing key, a non-array or a single non-string element refuses the whole list; an empty array
// gives an empty vector.
inline std::optional<std::vector<std::string>> textListByValueTree(const nlohmann::json& object, const char* key) {
  const auto list = object.find(key);
  if (list == object.end() || !list->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& element : *list) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

inline std::optional<QuarantineRequest> quarantineRequestByValueTree(std::string_view payload) {
  namespace json = platform::json;
  if (payload.size() > json::kMaxPayloadBytes) return std::nullopt;
  auto object = reference::objectByValueTree(payload);
  if (!object) return std::nullopt;
  // Returns pointers into the tree so that nothing is copied until the request is built; null
  // stands for missing or not a string.
  auto text = [&](const char* key) -> const std::string* {
    const auto member = object->find(key);
    return member != object->end() && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
  };
  auto paths = textListByValueTree(*object, "paths");
  auto verifyTeamPaths = textListByValueTree(*object, "verifyTeamPaths");
  const std::string* bundleId = text("bundleId");
  const std::string* appName = text("appName");
  const std::string* appPath = text("appPath");
  const auto uidMember = object->find("uid");
  // Only paths is bounded in count, so verifyTeamPaths may hold any number of texts.
  if (!paths || paths->size() > kMaxQuarantinePaths || !verifyTeamPaths || !bundleId || !appName || !appPath ||
      uidMember == object->end()) {
    return std::nullopt;
  }
  const auto number = reference::numberOf(*uidMember);
  // A null or text uid gives no number and is refused, and 4294967296 exceeds the bound and is
  // refused too.
  const auto uid = number ? json::wholeUnsigned(*number, 4294967295u) : std::nullopt;
  if (!uid) return std::nullopt;
  return QuarantineRequest{std::move(*paths), *bundleId, *appName, *appPath, static_cast<std::uint32_t>(*uid),
                           std::move(*verifyTeamPaths)};
}

}  // namespace vorn::fuzz
