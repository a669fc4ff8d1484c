#include "quarantine/system_quarantine.h"

// Placeholder until the quarantine actions land.
namespace vorn::SystemQuarantine {
std::string run(const std::string&) { return "{\"error\":\"encode failed\"}"; }
std::string list() { return "{\"records\":[]}"; }
std::string restore(const std::string&) { return "{\"error\":\"encode failed\"}"; }
std::string deleteQuarantine(const std::string&) { return "{\"error\":\"encode failed\"}"; }
}  // namespace vorn::SystemQuarantine
