#pragma once

// The reading of a quarantineSystemLeftovers payload through a whole value tree, the plain way:
// the fuzz target holds the daemon's event reader to exactly these answers.

#include <optional>
#include <string_view>

#include "platform/json.h"
#include "quarantine/request.h"

namespace vorn::fuzz {

using quarantine::kMaxQuarantinePaths;
using quarantine::QuarantineRequest;

inline std::optional<std::vector<std::string>> textListByValueTree(const platform::json::Value& object,
                                                                   const char* key) {
  const platform::json::Value* list = platform::json::arrayMember(object, key);
  if (list == nullptr) return std::nullopt;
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
  auto object = json::parseObject(payload);
  if (!object) return std::nullopt;
  auto paths = textListByValueTree(*object, "paths");
  auto verifyTeamPaths = textListByValueTree(*object, "verifyTeamPaths");
  const std::string* bundleId = json::stringMember(*object, "bundleId");
  const std::string* appName = json::stringMember(*object, "appName");
  const std::string* appPath = json::stringMember(*object, "appPath");
  const auto uidMember = object->find("uid");
  if (!paths || paths->size() > kMaxQuarantinePaths || !verifyTeamPaths || !bundleId || !appName || !appPath ||
      uidMember == object->end()) {
    return std::nullopt;
  }
  auto uid = json::wholeUnsigned(*uidMember, 4294967295u);
  if (!uid) return std::nullopt;
  return QuarantineRequest{std::move(*paths), *bundleId, *appName, *appPath, static_cast<std::uint32_t>(*uid),
                           std::move(*verifyTeamPaths)};
}

}  // namespace vorn::fuzz
