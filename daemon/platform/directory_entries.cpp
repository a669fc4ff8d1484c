/*
 * Reads and acts on single entries relative to a parent descriptor: listing resumable from a saved
 * position, lstat-style status, bounded reads of regular files, and removal guarded by device and
 * inode. statusOf and removeEntryIfSame share the EntryStatus built by fromStat, so a caller takes
 * a status first and passes it back to remove only that same file.
 */
#include "platform/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vorn::platform {
namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

EntryStatus fromStat(const struct stat& st) {
  // Keeps only tv_sec of the modification time, and casts the size to size_t.
  return EntryStatus{S_ISREG(st.st_mode),
                     st.st_dev,
                     st.st_ino,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::size_t>(st.st_size),
                     st.st_uid};
}

}  // namespace

Result<std::optional<long>> visitEntriesFrom(int directory, long position,
                                             const std::function<bool(const std::string&)>& visit) {
  using Next = Result<std::optional<long>>;
  // A copy of the descriptor: the stream closes what it is given.
  UniqueFd copy(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return Next::failure(SystemError::last());
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(copy.get()));
  if (!dir) return Next::failure(SystemError::last());
  // The DIR stream now owns the descriptor, so the UniqueFd gives it up; otherwise it would be
  // closed twice.
  copy.release();
  ::seekdir(dir.get(), position);
  std::string name;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return Next::failure(SystemError::last());
      return std::optional<long>();
    }
    name = entry->d_name;
    if (name == "." || name == "..") continue;
    // telldir, taken right after the last visited name, marks where the unvisited names start;
    // reaching the end instead answers an empty optional.
    if (!visit(name)) return std::optional<long>(::telldir(dir.get()));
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
  // O_PATH with O_NOFOLLOW names a link itself, which the reader then finds no regular file.
  UniqueFd located(::openat(entry.parent, entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!located.valid()) return Result<std::string>::failure(SystemError::last());
  return readRegularFile(located, maxBytes);
}

Failure removeEntryIfSame(const ItemInDirectory& entry, const EntryStatus& status) {
  auto now = statusOf(entry);
  if (!now) return now.error();
  // ESTALE reports that the name now stands for a different file than the one the status was taken
  // from.
  if (now->device != status.device || now->inode != status.inode) return SystemError{ESTALE};
  if (::unlinkat(entry.parent, entry.name.c_str(), 0) != 0) return SystemError::last();
  return std::nullopt;
}

}  // namespace vorn::platform
