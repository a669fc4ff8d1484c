#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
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

/// The whole content of the regular file at `path` (links followed). Anything that is not a
/// regular file, or holds more than `maxBytes`, fails without being read, so a device or a
/// named pipe cannot stall the caller: EISDIR for a directory, EINVAL for other types, EFBIG
/// for too much.
Result<std::string> readFile(const std::string& path, std::size_t maxBytes);

/// Replaces the file at `path` whole and durably: `bytes` go to a new temporary file beside it
/// (created exclusively and owner-only, under an unpredictable name), which gets `mode`, is synced
/// and renamed over `path`, and then the directory is synced. Readers see the old file or the new
/// one, never a mix, and the new one never with another mode.
Failure writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace vorn::platform
