/*
 * Extracts the directory string from a quarantine request by binding it as the one member that
 * readObject fills.
 */
#include "quarantine/directory_request.h"

#include "platform/json.h"
#include "platform/json_members.h"

namespace vorn::quarantine {

std::optional<std::string> decodeDirectoryRequest(std::string_view payload) {
  namespace json = platform::json;
  // Oversized payloads are refused before any parsing.
  if (payload.size() > json::kMaxPayloadBytes) return std::nullopt;
  std::string directory;
  const json::Member members[] = {{"directory", &directory}};
  if (!json::readObject(payload, members)) return std::nullopt;
  return directory;
}

}  // namespace vorn::quarantine
