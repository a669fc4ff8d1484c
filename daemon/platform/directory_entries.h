#pragma once

// Work on the entries of one directory by name, through its descriptor: nothing here follows a
// symbolic link, so what a path above the directory becomes meanwhile changes nothing.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/result.h"

namespace vorn::platform {

/// What lstat tells of one entry, as far as deciding whether to read or remove it goes.
struct EntryStatus {
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modifiedAt = 0;  ///< seconds since 1970, fraction dropped
  std::size_t size = 0;
  uid_t owner = 0;
};

/// Hands `visit` the names of the directory open at `directory` (a descriptor opened for reading)
/// one at a time, without "." and "..", from `position` on: 0 for its start, or an answer of an
/// earlier call, which stays good for the same directory opened anew. Stops after a name for
/// which `visit` answers false. Answers the position of the names not yet visited; none once the
/// directory has been read to its end. Entries added or removed meanwhile may be seen or not.
Result<std::optional<long>> visitEntriesFrom(int directory, long position,
                                             const std::function<bool(const std::string&)>& visit);

/// The status of `entry` itself, a symbolic link not followed.
Result<EntryStatus> statusOf(const ItemInDirectory& entry);

/// The whole content of `entry` when it is a regular file of at most `maxBytes`, read as
/// `readRegularFile` reads; a symbolic link is never followed (EINVAL, as for anything else that
/// is not a regular file).
Result<std::string> readEntry(const ItemInDirectory& entry, std::size_t maxBytes);

/// Removes `entry` (not a directory) when it is still the file `status` describes (same device
/// and inode). Only as safe as the caller keeps others from replacing entries meanwhile.
Failure removeEntryIfSame(const ItemInDirectory& entry, const EntryStatus& status);

}  // namespace vorn::platform
