#include "platform/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/unique_fd.h"

namespace vorn::platform {
namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

EntryStatus fromStat(const struct stat& st) {
  return EntryStatus{S_ISREG(st.st_mode), st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::size_t>(st.st_size)};
}

}  // namespace

Result<std::vector<std::string>> entryNames(int directory) {
  using Names = Result<std::vector<std::string>>;
  // A copy of the descriptor: the stream closes what it is given.
  UniqueFd copy(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return Names::failure(SystemError::last());
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(copy.get()));
  if (!dir) return Names::failure(SystemError::last());
  copy.release();
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return Names::failure(SystemError::last());
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

Result<EntryStatus> statusOf(const ItemInDirectory& entry) {
  struct stat st;
  if (::fstatat(entry.parent, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Result<EntryStatus>::failure(SystemError::last());
  }
  return fromStat(st);
}

Result<std::string> readEntry(const ItemInDirectory& entry, std::size_t maxBytes) {
  using Content = Result<std::string>;
  // Not opened at all unless it is a regular file: opening a device or a pipe can act or block.
  auto status = statusOf(entry);
  if (!status) return Content::failure(status.error());
  if (!status->regular) return Content::failure(SystemError{EINVAL});
  UniqueFd fd(::openat(entry.parent, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return Content::failure(SystemError::last());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Content::failure(SystemError::last());
  if (!S_ISREG(st.st_mode)) return Content::failure(SystemError{EINVAL});
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return Content::failure(SystemError{EFBIG});
  std::string content(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t have = 0;
  while (have < content.size()) {
    const ssize_t n = ::read(fd.get(), content.data() + have, content.size() - have);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Content::failure(SystemError::last());
    }
    have += static_cast<std::size_t>(n);
  }
  content.resize(have);
  return content;
}

Failure removeEntryIfSame(const ItemInDirectory& entry, const EntryStatus& status) {
  auto now = statusOf(entry);
  if (!now) return now.error();
  if (now->device != status.device || now->inode != status.inode) return SystemError{ESTALE};
  if (::unlinkat(entry.parent, entry.name.c_str(), 0) != 0) return SystemError::last();
  return std::nullopt;
}

}  // namespace vorn::platform
