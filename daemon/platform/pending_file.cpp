/*
 * Writes a file's bytes into a temporary beside its destination, sets its owner, mode and time and
 * syncs it, and later renames it into place. The temporary name lives in a PendingFile, which is
 * unlinked by the destructor or a move assignment while still set. place() clears the name right
 * after the rename, so the placed file is never removed.
 */
#include "platform/pending_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace vorn::platform {
namespace {

Failure writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted write is retried; a short write only advances past what was written.
      if (errno == EINTR) continue;
      return SystemError::last();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Owner, mode and time go on the descriptor, before the rename makes the file visible by its name.
Failure finish(int fd, const NewFileAttributes& attributes) {
  // A gid of -1 leaves the group as the file was created.
  if (attributes.owner && ::fchown(fd, *attributes.owner, static_cast<gid_t>(-1)) != 0) return SystemError::last();
  // After the owner: a change of owner may clear set-id bits.
  if (::fchmod(fd, attributes.mode) != 0) return SystemError::last();
  if (attributes.modifiedAt) {
    // The access time is set to now and the modification time to whole seconds.
    const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(*attributes.modifiedAt), 0}};
    if (::futimens(fd, times) != 0) return SystemError::last();
  }
  // Synced before the rename, so the name never points at unwritten data after a crash.
  if (::fsync(fd) != 0) return SystemError::last();
  return std::nullopt;
}

Failure syncDirectory(const std::string& path) {
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0) return SystemError::last();
  return std::nullopt;
}

}  // namespace

Result<PendingFile> PendingFile::write(const std::string& path, std::string_view bytes,
                                       const NewFileAttributes& attributes) {
  auto where = splitParent(path);
  if (!where) return Result<PendingFile>::failure(SystemError{EINVAL});
  // "/etc/app.conf" gives "/etc/.app.conf.XXXXXX", and "/x" gives "/.x.XXXXXX"; mkostemp replaces
  // the X's in place.
  std::string temporary = where->parent + (where->parent == "/" ? "." : "/.") + where->name + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return Result<PendingFile>::failure(SystemError::last());
  // From here on the file is removed again on every way out but success.
  PendingFile pending(path, std::move(where->parent), std::move(temporary));
  Failure error = writeAll(fd.get(), bytes);
  if (!error) error = finish(fd.get(), attributes);
  // release() keeps UniqueFd from closing it again; a close error fails the write.
  if (!error && ::close(fd.release()) != 0) error = SystemError::last();
  if (error) return Result<PendingFile>::failure(*error);
  return pending;
}

PendingFile::PendingFile(std::string path, std::string parent, std::string temporary)
    : path_(std::move(path)), parent_(std::move(parent)), temporary_(std::move(temporary)) {}

// The moved-from object ends with an empty temporary, so its destructor unlinks nothing.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)),
      parent_(std::move(other.parent_)),
      temporary_(std::exchange(other.temporary_, {})) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    // This object's own unplaced temporary is removed before it takes over the other's.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    path_ = std::move(other.path_);
    parent_ = std::move(other.parent_);
    temporary_ = std::exchange(other.temporary_, {});
  }
  return *this;
}

PendingFile::~PendingFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Failure PendingFile::place() {
  // Already placed or moved from: there is no file left to rename.
  if (temporary_.empty()) return SystemError{EINVAL};
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return SystemError::last();
  temporary_.clear();
  // The directory sync makes the rename itself durable; if it fails, the file is nonetheless
  // already in place.
  return syncDirectory(parent_);
}

}  // namespace vorn::platform
