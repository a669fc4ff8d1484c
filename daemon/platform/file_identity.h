#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"

namespace vorn::platform {

/// When a file came into being, as the file system recorded it.
struct BirthTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  bool operator==(const BirthTime&) const = default;
};

/// What tells one file from every other: its device and inode, and its birth time where the file
/// system reports one. A file removed and made again at the same path may get the same inode
/// number back; its birth time then still differs.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<BirthTime> birth;

  bool operator==(const FileIdentity&) const = default;
};

/// The identity of what the descriptor `fd` refers to (an O_PATH descriptor will do).
Result<FileIdentity> identityOf(int fd);

}  // namespace vorn::platform
