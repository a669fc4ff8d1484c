#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace vorn::platform {

/// Whether `path` holds a NUL, which no file name can: such a path names nothing.
bool holdsNul(std::string_view path);

/// Whether `path` is in standard form: no "." or ".." segment, no empty segment ("//"), and no
/// trailing "/" (the lone "/" aside). Judged as text; nothing on disk is consulted.
bool isStandardForm(std::string_view path);

/// An absolute path split into its parent directory and last component; none when there is no
/// last component that names an entry (the root, "." or "..", a trailing "/").
struct ParentAndName {
  std::string parent;
  std::string name;
};
std::optional<ParentAndName> splitParent(const std::string& path);

/// Opens the directory `path` without following a symbolic link anywhere on the way; a link
/// fails with "Too many levels of symbolic links". `flags` adds to O_DIRECTORY | O_CLOEXEC.
/// Through openat2 where the process may use it, else one openat per component: same answers.
Result<UniqueFd> openDirectoryNoFollow(const std::string& path, int flags);

/// The item at `path` as seen by a process whose root directory is open at `root`: an O_PATH
/// descriptor, links followed as they would be for that process (absolute targets and ".."
/// stay beneath `root`). Through openat2 where the process may use it, else walked with openat.
Result<UniqueFd> openInRoot(int root, const std::string& path);

}  // namespace vorn::platform
