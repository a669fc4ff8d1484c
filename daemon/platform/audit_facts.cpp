#include "platform/audit_facts.h"

#include "platform/json.h"

namespace vorn::platform {

std::string textMemberNamed(std::string_view payload, const char* key) {
  const auto object = json::parseObject(payload);
  if (!object) return "";
  const std::string* text = json::stringMember(*object, key);
  return text != nullptr ? *text : "";
}

}  // namespace vorn::platform
