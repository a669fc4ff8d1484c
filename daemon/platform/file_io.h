#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace vorn::platform {

/// What stands at a path itself, a symbolic link not followed (lstat).
enum class ItemKind { Missing, Directory, SymbolicLink, Other };

/// The kind of the item at `path`; Missing when lstat fails for any reason.
ItemKind itemKind(const std::string& path);

/// Whether something exists at `path`, links followed: a dangling link does not exist.
bool exists(const std::string& path);

/// Whether a directory stands at `path`, links followed.
bool isDirectory(const std::string& path);

/// Replaces the file at `path` whole and durably: `bytes` go to a new temporary file beside it
/// (created exclusively and owner-only, under an unpredictable name), which gets `mode`, is synced
/// and renamed over `path`, and then the directory is synced. Readers see the old file or the new
/// one, never a mix, and the new one never with another mode.
Failure writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace vorn::platform
