#include "fanprobe/selection_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fanprobe {
namespace {

// A few rounds settle any race with another probe that replaces a stranger's file at the same
// time; more would mean someone keeps changing the path, and the reads fail instead.
constexpr int kAttempts = 8;

bool isOwnPrivateFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 &&
         (info.st_mode & 077) == 0;
}

}  // namespace

SelectionLock::~SelectionLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool SelectionLock::openFile() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      struct stat info {};
      if (::fstat(fd, &info) == 0 && isOwnPrivateFile(info)) {
        fd_ = fd;
        return true;
      }
      ::close(fd);
    } else if (errno == EINTR) {
      continue;
    } else if (errno != ELOOP && errno != EACCES) {
      // ELOOP: a link stands there; EACCES: another user's file in a sticky directory.
      return false;
    }
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return false;
  }
  return false;
}

bool SelectionLock::lock() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (fd_ < 0 && !openFile()) return false;
    int locked;
    do {
      locked = ::flock(fd_, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    // The lock counts only on the file that stands at the path now: another probe may have
    // replaced a stranger's file after this one opened it.
    struct stat held {};
    struct stat current {};
    if (locked == 0 && ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &current) == 0 &&
        held.st_dev == current.st_dev && held.st_ino == current.st_ino && isOwnPrivateFile(current)) {
      return true;
    }
    ::close(fd_);
    fd_ = -1;
  }
  return false;
}

void SelectionLock::unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

}  // namespace fanprobe
