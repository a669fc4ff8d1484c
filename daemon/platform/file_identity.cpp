#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vorn::platform {

Result<FileIdentity> identityOf(int fd) {
  struct statx status;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0) {
    return Result<FileIdentity>::failure(SystemError::last());
  }
  FileIdentity identity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino, std::nullopt};
  // Some file systems keep no birth time; then the mask says so.
  if ((status.stx_mask & STATX_BTIME) != 0) {
    identity.birth = BirthTime{status.stx_btime.tv_sec, status.stx_btime.tv_nsec};
  }
  return identity;
}

}  // namespace vorn::platform
