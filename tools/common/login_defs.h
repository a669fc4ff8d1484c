#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::tools {

/// The value of `key` in the text of /etc/login.defs: lines of a name, white space and a value,
/// with "#" comment lines; the last line naming the key wins, as for the shadow tools, and a value
/// in double quotes loses them. None when no line names the key.
std::optional<std::string> loginDefsValue(std::string_view text, std::string_view key);

/// A number written the way the shadow tools read login.defs: decimal, octal with a leading 0,
/// hexadecimal with 0x. None when `text` is anything else or does not fit a long.
std::optional<long> loginDefsNumber(std::string_view text);

/// The mode a home directory gets: HOME_MODE of login.defs `text` when it is set to a permission
/// mode (0 to 0777), else 0700.
unsigned homeMode(std::string_view text);

/// The lowest user id of an ordinary account: UID_MIN of login.defs `text`, else 1000.
unsigned long lowestUserUid(std::string_view text);

}  // namespace vorn::tools
