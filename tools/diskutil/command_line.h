#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vorn::tools {

/// The one line diskutil prints when its arguments are not the one form it accepts.
inline constexpr std::string_view kDiskutilUsage = "usage: diskutil resetUserPermissions / UID";

/// The user id text of the one accepted form, "resetUserPermissions", "/", UID (the arguments
/// after the program's name); none for anything else.
std::optional<std::string> resetUserPermissionsArgument(const std::vector<std::string>& arguments);

/// The user id written in `text`: one or more decimal digits, at most 4294967294 (the all-ones
/// value means "no user" to the system). No sign, blank or other character is accepted.
std::optional<uid_t> parseUserId(std::string_view text);

}  // namespace vorn::tools
