#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace vorn::platform {

/// The whole content of the regular file at `path`, links followed, read with the daemon's
/// rights: the one way the daemon reads a whole file (manifests, property lists). Its type is
/// checked before it is opened for reading, so a named pipe, a socket or a device (a link to one
/// included) is never opened at all: opening some devices acts on them, and a pipe could stall
/// the caller. Fails with the errno of the failing call (ENOENT, ENOTDIR...), EISDIR for a
/// directory, EINVAL for other types or a NUL in `path`, or EFBIG when it holds more than
/// `maxBytes`.
Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

/// The same for the file `located` names, an O_PATH descriptor (or any other) found by the
/// caller, for instance beneath another process's root.
Result<std::string> readRegularFile(const UniqueFd& located, std::size_t maxBytes);

}  // namespace vorn::platform
