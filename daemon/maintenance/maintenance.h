#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::maintenance {

/// The largest payload "resetUserPermissions" takes; above it the answer is "payload too large".
inline constexpr std::size_t kMaxPayloadBytes = 1024 * 1024;

/// What a maintenance action answers: the tool's output as the tool runner gives it, and whether
/// the tool ran and exited with status 0.
struct ToolReply {
  std::string text;
  bool succeeded = false;
};

/// Flushes the disk cache: "/usr/libexec/vorn-helper/purge" with no arguments.
ToolReply purge();
/// The daily, weekly and monthly maintenance scripts: "/usr/libexec/vorn-helper/periodic daily weekly monthly".
ToolReply periodic();
/// Resets a user's home-folder permissions: "/usr/libexec/vorn-helper/diskutil resetUserPermissions / UID", with
/// `payload` as the user id, unchanged, or the daemon's own real user id when it is empty;
/// "payload too large", and nothing run, when it holds more than kMaxPayloadBytes.
ToolReply resetUserPermissions(std::string_view payload);

}  // namespace vorn::maintenance
