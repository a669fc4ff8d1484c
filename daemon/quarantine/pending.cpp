#include "quarantine/system_quarantine.h"

// Placeholder until listing, restoring and deleting quarantines land.
namespace vorn::SystemQuarantine {
std::string list() { return "{\"records\":[]}"; }
std::string restore(const std::string&) { return "{\"error\":\"encode failed\"}"; }
std::string deleteQuarantine(const std::string&) { return "{\"error\":\"encode failed\"}"; }
}  // namespace vorn::SystemQuarantine
