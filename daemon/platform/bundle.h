#pragma once

#include <optional>
#include <string>

namespace vorn::platform {

/// The identifier of the bundle directory at `path` as the process whose root directory is open
/// at `root` sees it: the "CFBundleIdentifier" string of its information property list
/// ("Contents/Info.plist", or "Info.plist" at the top of a bundle that has no
/// "Contents/Info.plist"), XML or binary, links followed beneath `root`. None when `path` is no
/// directory, the list is missing or unreadable, or it declares no identifier.
std::optional<std::string> bundleIdentifier(int root, const std::string& path);

}  // namespace vorn::platform
