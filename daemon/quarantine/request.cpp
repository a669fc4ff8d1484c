#include "quarantine/request.h"

#include "platform/json.h"

namespace vorn {
namespace {

namespace json = platform::json;

std::optional<std::vector<std::string>> textList(const json::Value& object, const char* key) {
  const json::Value* list = json::arrayMember(object, key);
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(list->size());
  for (const auto& element : *list) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

}  // namespace

std::optional<QuarantineRequest> decodeQuarantineRequest(std::string_view payload) {
  if (payload.size() > json::kMaxPayloadBytes) return std::nullopt;
  auto object = json::parseObject(payload);
  if (!object) return std::nullopt;
  auto paths = textList(*object, "paths");
  auto verifyTeamPaths = textList(*object, "verifyTeamPaths");
  const std::string* bundleId = json::stringMember(*object, "bundleId");
  const std::string* appName = json::stringMember(*object, "appName");
  const std::string* appPath = json::stringMember(*object, "appPath");
  const auto uidMember = object->find("uid");
  if (!paths || paths->size() > kMaxQuarantinePaths || !verifyTeamPaths || !bundleId || !appName || !appPath || uidMember == object->end()) {
    return std::nullopt;
  }
  auto uid = json::wholeUnsigned(*uidMember, 4294967295u);
  if (!uid) return std::nullopt;
  return QuarantineRequest{std::move(*paths), *bundleId, *appName, *appPath, static_cast<std::uint32_t>(*uid),
                           std::move(*verifyTeamPaths)};
}

}  // namespace vorn
