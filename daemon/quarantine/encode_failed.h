#pragma once

#include <string_view>

namespace vorn::quarantine::SystemQuarantine {

/// What every quarantine action answers when its reply cannot be encoded.
inline constexpr std::string_view kEncodeFailed = "{\"error\":\"encode failed\"}";

}  // namespace vorn::quarantine::SystemQuarantine
