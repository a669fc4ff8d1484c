#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::service::Authorization {

/// The polkit actions of this service (dist/polkit/ai.vorn.helper.policy), one per family of calls.
inline constexpr std::string_view maintenance = "ai.vorn.helper.maintenance";
inline constexpr std::string_view otherUser = "ai.vorn.helper.other-user";
inline constexpr std::string_view quarantine = "ai.vorn.helper.quarantine";
inline constexpr std::string_view deleteQuarantine = "ai.vorn.helper.delete-quarantine";
inline constexpr std::string_view approve = "ai.vorn.helper.approve";

/// What resetting a user's permissions needs: `maintenance` when `payload` is exactly user
/// `uid`'s own id in decimal, `otherUser` for anything else (the empty payload names user 0).
std::string_view forUserReset(std::string_view payload, uint32_t uid);

}  // namespace vorn::service::Authorization
