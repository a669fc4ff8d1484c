#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/system_error.h"

namespace vorn::platform {

/// How a new file is made.
struct NewFileAttributes {
  mode_t mode = 0600;
  /// The user that owns it (the group is left as made); the daemon's own user when none.
  std::optional<uid_t> owner = {};
  /// Its modification time in seconds since 1970; the time of writing when none.
  std::optional<std::int64_t> modifiedAt = {};
};

/// A file written whole and durably beside the path it is for, not yet in its place: a new
/// temporary file there (created exclusively and owner-only, under an unpredictable name), with
/// its bytes, owner, mode and time set and synced. Removed when it goes without being placed.
class PendingFile {
 public:
  static Result<PendingFile> write(const std::string& path, std::string_view bytes,
                                   const NewFileAttributes& attributes);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  /// Renames the file over its path in one step, replacing what stands there, then syncs the
  /// directory. Readers see the old file or the new one, never a mix.
  Failure place();

 private:
  PendingFile(std::string path, std::string parent, std::string temporary);
  std::string path_;
  std::string parent_;
  std::string temporary_;  // empty once placed or moved from
};

}  // namespace vorn::platform
