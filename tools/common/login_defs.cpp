/*
 * Reads settings from the text of login.defs. A line scanner finds the last value given for a key,
 * and a strict number parser accepts strtol's base-0 forms. homeMode and lowestUserUid combine the
 * two, with fallback defaults of 0700 and 1000.
 */
#include "common/login_defs.h"

#include <cerrno>
#include <cstdlib>

namespace vorn::tools {
namespace {

// Newline is left out because lines are split on it before trimming.
constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  // For "  UMASK 022 ", first is 2 and last is 10, which gives substr(2, 9), that is "UMASK 022".
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> loginDefsValue(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  // Every line is scanned and found is overwritten on each match, so the last line naming the key
  // wins.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto split = line.find_first_of(kBlanks);
    // The name must equal key exactly, so the line "UID_MINX 5" does not match "UID_MIN".
    if (line.substr(0, split) != key) continue;
    // A key written with no value gives an empty string, not none.
    std::string_view value = split == std::string_view::npos ? std::string_view{} : trim(line.substr(split));
    // Quotes are removed only when the value both starts and ends with one; a lone quote stays.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    found = std::string(value);
  }
  return found;
}

std::optional<long> loginDefsNumber(std::string_view text) {
  const std::string copy(text);
  // strtol would skip leading blanks and accept a sign, so both are rejected first: " 10" and "-1"
  // give none.
  if (copy.empty() || copy.front() == '+' || copy.front() == '-' ||
      copy.find_first_of(" \t\r\n\v\f") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  // Base 0 reads "010" as 8 and "0x1F" as 31. errno catches overflow, and the end check catches
  // trailing text such as "10k".
  const long value = std::strtol(copy.c_str(), &end, 0);
  if (errno != 0 || end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

unsigned homeMode(std::string_view text) {
  constexpr unsigned kDefault = 0700;
  const auto value = loginDefsValue(text, "HOME_MODE");
  if (!value) return kDefault;
  const auto mode = loginDefsNumber(*value);
  // A value outside permission bits, such as 01777 (1023) or 0x1000, falls back to 0700.
  if (!mode || *mode < 0 || *mode > 0777) return kDefault;
  return static_cast<unsigned>(*mode);
}

unsigned long lowestUserUid(std::string_view text) {
  constexpr unsigned long kDefault = 1000;
  const auto value = loginDefsValue(text, "UID_MIN");
  if (!value) return kDefault;
  const auto uid = loginDefsNumber(*value);
  if (!uid || *uid < 0) return kDefault;
  return static_cast<unsigned long>(*uid);
}

}  // namespace vorn::tools
