#pragma once

// vornctl's exit statuses, by the conventions of sysexits.h as busctl and systemctl use them.

#include <sysexits.h>

namespace vornctl {

inline constexpr int kSucceeded = 0;            ///< the action succeeded
inline constexpr int kFailed = 1;               ///< the action answered a failure, or another error
inline constexpr int kUsage = EX_USAGE;         ///< 64: the command line is wrong
inline constexpr int kUnreachable = EX_UNAVAILABLE;  ///< 69: the bus or the helper cannot be reached
inline constexpr int kRefused = EX_NOPERM;      ///< 77: the caller was not let in, or not authorized

/// The exit status for a D-Bus error reply named `name`.
int statusOfError(const char* name);

}  // namespace vornctl
