#pragma once

#include <array>
#include <string_view>

namespace vorn::quarantine::SystemQuarantinePolicy {

/// The directory that holds every quarantine, without a trailing separator. Each quarantine
/// directory is a direct child of it.
inline constexpr std::string_view root = "/Library/Application Support/Vorn/Quarantine";

/// The system-wide subtrees whose contents may be quarantined, in the order they are tried.
/// Each ends in "/", so a subtree's own directory never qualifies.
inline constexpr std::array<std::string_view, 7> allowedPrefixes = {
    "/Library/LaunchAgents/",   "/Library/LaunchDaemons/", "/Library/Application Support/",
    "/Library/Caches/",         "/Library/Logs/",          "/Library/Preferences/",
    "/Library/PrivilegedHelperTools/",
};

/// The daemon's own store (the quarantines and the approvals): it and everything below it is
/// never quarantined, though it lies under an allowed prefix.
inline constexpr std::string_view ownStore = "/Library/Application Support/Vorn";

/// Whether `path` may be moved into quarantine: absolute, free of line feeds and NULs, in
/// standard form, strictly below one of `allowedPrefixes`, and neither `ownStore` nor below it.
/// Prefixes are compared as whole characters, so a combining mark right after a prefix's final
/// "/" breaks the match.
bool isAllowed(std::string_view path);

/// Whether `path` names a quarantine directory: `root`, "/" and one more segment, in standard
/// form. Whether it exists is the caller's business.
bool isQuarantineDirectory(std::string_view path);

}  // namespace vorn::quarantine::SystemQuarantinePolicy
