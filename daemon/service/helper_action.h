/*
 * The action names the daemon accepts, as exact strings compared without case folding. The action
 * table and the audit trail match on these constants, and `VornHelperAction::all` is built from
 * the table, so a name changed here changes the bus protocol.
 */
#pragma once

#include <string_view>

namespace vorn::service::VornHelperAction {

inline constexpr std::string_view version = "version";
inline constexpr std::string_view purge = "purge";
inline constexpr std::string_view periodic = "periodic";
inline constexpr std::string_view resetUserPermissions = "resetUserPermissions";
inline constexpr std::string_view quarantineSystemLeftovers = "quarantineSystemLeftovers";
inline constexpr std::string_view listQuarantines = "listQuarantines";
inline constexpr std::string_view restoreQuarantine = "restoreQuarantine";
inline constexpr std::string_view deleteQuarantine = "deleteQuarantine";
inline constexpr std::string_view registerApproval = "registerApproval";

}  // namespace vorn::service::VornHelperAction
