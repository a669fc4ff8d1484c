#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

/// Reads the regular file at `path`, checked and opened as `readRegularFile` does, in pieces of
/// at most 64 KiB handed to `piece` in order, until the file ends or `piece` answers false: the
/// way to read a file of any size in bounded memory. Answers the file's size as it was when
/// opened, or the error of the failing call.
Result<std::uint64_t> readRegularFileInPieces(const std::string& path,
                                              const std::function<bool(std::string_view)>& piece);

}  // namespace vorn::platform
