#include "platform/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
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

namespace {

Failure writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError::last();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

Failure syncDirectory(const std::string& path) {
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0) return SystemError::last();
  return std::nullopt;
}

}  // namespace

Failure writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  auto where = splitParent(path);
  if (!where) return SystemError{EINVAL};
  std::string temporary = where->parent + (where->parent == "/" ? "." : "/.") + where->name + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return SystemError::last();

  auto failed = [&](SystemError error) -> Failure {
    ::unlink(temporary.c_str());
    return error;
  };
  if (auto error = writeAll(fd.get(), bytes)) return failed(*error);
  // The mode is set before the rename makes the file visible under its name.
  if (::fchmod(fd.get(), mode) != 0) return failed(SystemError::last());
  if (::fsync(fd.get()) != 0) return failed(SystemError::last());
  if (::close(fd.release()) != 0) return failed(SystemError::last());
  if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(SystemError::last());
  return syncDirectory(where->parent);
}

}  // namespace vorn::platform
