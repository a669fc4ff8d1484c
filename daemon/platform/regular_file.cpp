#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace vorn::platform {

Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  using R = Result<std::string>;
  if (holdsNul(path)) return R::failure(SystemError{EINVAL});
  // O_PATH names the file without opening it for any access, so nothing of a device runs yet.
  UniqueFd located(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!located.valid()) return R::failure(SystemError::last());
  return readRegularFile(located, maxBytes);
}

namespace {

// The regular file `located` names, opened for reading, with its status; a file of any other type
// is never opened.
Result<UniqueFd> openRegular(const UniqueFd& located, struct stat& st) {
  using R = Result<UniqueFd>;
  if (::fstat(located.get(), &st) != 0) return R::failure(SystemError::last());
  if (S_ISDIR(st.st_mode)) return R::failure(SystemError{EISDIR});
  if (!S_ISREG(st.st_mode)) return R::failure(SystemError{EINVAL});
  // Reopening through the descriptor reaches the very file just checked, whatever has been
  // renamed or linked at `path` since.
  const std::string self = "/proc/self/fd/" + std::to_string(located.get());
  UniqueFd fd(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return R::failure(SystemError::last());
  return fd;
}

}  // namespace

Result<std::string> readRegularFile(const UniqueFd& located, std::size_t maxBytes) {
  using R = Result<std::string>;
  struct stat st;
  if (::fstat(located.get(), &st) != 0) return R::failure(SystemError::last());
  if (static_cast<std::size_t>(st.st_size) > maxBytes && S_ISREG(st.st_mode)) {
    return R::failure(SystemError{EFBIG});
  }
  auto opened = openRegular(located, st);
  if (!opened) return R::failure(opened.error());
  const UniqueFd& fd = *opened;

  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return R::failure(SystemError::last());
    }
    // The file may have grown since fstat.
    if (content.size() + static_cast<std::size_t>(n) > maxBytes) return R::failure(SystemError{EFBIG});
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Result<std::uint64_t> readRegularFileInPieces(const std::string& path,
                                              const std::function<bool(std::string_view)>& piece) {
  using R = Result<std::uint64_t>;
  if (holdsNul(path)) return R::failure(SystemError{EINVAL});
  UniqueFd located(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!located.valid()) return R::failure(SystemError::last());
  struct stat st;
  auto opened = openRegular(located, st);
  if (!opened) return R::failure(opened.error());
  constexpr std::size_t kPieceBytes = 65536;
  // Left uninitialised: most files read this way are far smaller than one piece.
  const std::unique_ptr<char[]> buffer(new char[kPieceBytes]);
  for (;;) {
    const ssize_t n = ::read(opened->get(), buffer.get(), kPieceBytes);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return R::failure(SystemError::last());
    }
    if (!piece(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) break;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace vorn::platform
