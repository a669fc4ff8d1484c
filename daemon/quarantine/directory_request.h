#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::quarantine {

/// The quarantine directory named by a restore or delete request: the required string member
/// "directory" of the JSON object `payload`; none when `payload` is not one such object or the
/// member is missing, null or not a string, and when `payload` is longer than the payload limit
/// (then it is not parsed at all). Other members are ignored. The path is not judged here.
std::optional<std::string> decodeDirectoryRequest(std::string_view payload);

}  // namespace vorn::quarantine
