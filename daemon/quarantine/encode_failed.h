#pragma once

#include <string_view>

namespace vorn::SystemQuarantine {

/// What every quarantine action answers when its reply cannot be encoded.
inline constexpr std::string_view kEncodeFailed = "{\"error\":\"encode failed\"}";

}  // namespace vorn::SystemQuarantine
