/*
 * Pulls one text member out of a JSON payload; an oversized or unreadable payload gives the empty
 * text.
 */
#include "platform/audit_facts.h"

#include "platform/json.h"
#include "platform/json_members.h"

namespace vorn::platform {

std::string textMemberNamed(std::string_view payload, const char* key) {
  if (payload.size() > json::kMaxPayloadBytes) return "";
  std::string text;
  const json::Member members[] = {{key, &text}};
  if (!json::readObject(payload, members)) return "";
  return text;
}

}  // namespace vorn::platform
