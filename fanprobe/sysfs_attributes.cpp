/*
 * Reads and writes the applesmc attributes as files in one device directory, opening each file
 * afresh for each call. UniqueFd closes each descriptor on every return. openFile retries opens
 * interrupted by a signal and leaves errno from the last failed attempt, which openForWritingError
 * reports.
 */
#include "fanprobe/sysfs_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fanprobe {
namespace {

// A sysfs attribute reads as at most one page; anything beyond this is not one.
constexpr std::size_t kMaxAttributeSize = 64 * 1024;

// Owns one descriptor; -1 means the open failed, and nothing is closed for it.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

UniqueFd openFile(const std::string& path, int flags) {
  int fd;
  do {
    // Retried while a signal interrupts the open; any other failure leaves errno for the caller.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

}  // namespace

std::string SysfsAttributes::path(std::string_view name) const {
  std::string result = directory_;
  result += '/';
  result += name;
  return result;
}

bool SysfsAttributes::devicePresent() {
  struct stat info {};
  return ::stat(directory_.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> SysfsAttributes::read(std::string_view name) {
  const UniqueFd fd = openFile(path(name), O_RDONLY);
  if (!fd.valid()) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    // End of file: answers what was read, empty for an empty attribute.
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
    // Content over 64 KiB is refused rather than grown without bound.
    if (content.size() > kMaxAttributeSize) return std::nullopt;
  }
}

bool SysfsAttributes::write(std::string_view name, std::string_view text) {
  const UniqueFd fd = openFile(path(name), O_WRONLY);
  if (!fd.valid()) return false;
  // A sysfs store takes the whole value in one write.
  ssize_t written;
  do {
    written = ::write(fd.get(), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  // A short write counts as refused, as does any error other than EINTR.
  return written >= 0 && static_cast<std::size_t>(written) == text.size();
}

int SysfsAttributes::openForWritingError(std::string_view name) {
  const UniqueFd fd = openFile(path(name), O_WRONLY);
  // errno is read straight after the failed open; an invalid UniqueFd closes nothing, so errno
  // stays as the open left it.
  return fd.valid() ? 0 : errno;
}

}  // namespace fanprobe
