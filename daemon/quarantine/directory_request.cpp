#include "quarantine/directory_request.h"

#include "platform/json.h"

namespace vorn::quarantine {

std::optional<std::string> decodeDirectoryRequest(std::string_view payload) {
  namespace json = platform::json;
  if (payload.size() > json::kMaxPayloadBytes) return std::nullopt;
  auto object = json::parseObject(payload);
  if (!object) return std::nullopt;
  const std::string* directory = json::stringMember(*object, "directory");
  if (directory == nullptr) return std::nullopt;
  return *directory;
}

}  // namespace vorn::quarantine
