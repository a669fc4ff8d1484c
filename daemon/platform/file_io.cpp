#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/pending_file.h"
#include "platform/unique_fd.h"

namespace vorn::platform {

ItemKind itemKind(const std::string& path) {
  struct stat st;
  if (holdsNul(path) || ::lstat(path.c_str(), &st) != 0) return ItemKind::Missing;
  if (S_ISDIR(st.st_mode)) return ItemKind::Directory;
  if (S_ISLNK(st.st_mode)) return ItemKind::SymbolicLink;
  return ItemKind::Other;
}

bool exists(const std::string& path) {
  struct stat st;
  return !holdsNul(path) && ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !holdsNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  if (holdsNul(path)) return Result<std::string>::failure(SystemError{EINVAL});
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return Result<std::string>::failure(SystemError::last());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Result<std::string>::failure(SystemError::last());
  if (S_ISDIR(st.st_mode)) return Result<std::string>::failure(SystemError{EISDIR});
  if (!S_ISREG(st.st_mode)) return Result<std::string>::failure(SystemError{EINVAL});
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return Result<std::string>::failure(SystemError{EFBIG});

  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result<std::string>::failure(SystemError::last());
    }
    // The file may have grown since fstat.
    if (content.size() + static_cast<std::size_t>(n) > maxBytes) return Result<std::string>::failure(SystemError{EFBIG});
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Failure writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  auto file = PendingFile::write(path, bytes, NewFileAttributes{.mode = mode});
  if (!file) return file.error();
  return file->place();
}

}  // namespace vorn::platform
