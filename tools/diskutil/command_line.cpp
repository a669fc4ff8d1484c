/*
 * Parses diskutil's arguments: picks out the user id text of the single accepted form and turns it
 * into a uid_t under strict digit-only rules.
 */
#include "diskutil/command_line.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace vorn::tools {

std::optional<std::string> resetUserPermissionsArgument(const std::vector<std::string>& arguments) {
  // Matching is exact, so "/home" in place of "/" or any extra argument gives none.
  if (arguments.size() != 3 || arguments[0] != "resetUserPermissions" || arguments[1] != "/") {
    return std::nullopt;
  }
  return arguments[2];
}

std::optional<uid_t> parseUserId(std::string_view text) {
  static_assert(sizeof(uid_t) == sizeof(std::uint32_t));
  if (text.empty()) return std::nullopt;
  // Only plain digits reach from_chars, so "+5", " 5" and "5a" are all refused here.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value above 4294967295 fails with result_out_of_range.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // 4294967295 is the all-ones uid and is refused, so 4294967294 is the largest id accepted.
  if (value == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<uid_t>(value);
}

}  // namespace vorn::tools
