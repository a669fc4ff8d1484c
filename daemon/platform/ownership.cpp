/*
 * Reads who owns an item and its permission bits from its inode, and looks up the groups of a
 * user. The three readers differ only in how the item is named (an open descriptor, a name under
 * an open parent, or a path as text), and all turn the stat result into an Ownership the same way;
 * the last two do not follow a final symbolic link.
 */
#include "platform/ownership.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace vorn::platform {
namespace {

Ownership fromStat(const struct stat& st) {
  // The mask keeps the permission, set-id and sticky bits and drops the file type, so a regular
  // file with st_mode 0100644 gives 0644.
  return Ownership{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

}  // namespace

Result<Ownership> ownershipOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Result<Ownership>::failure(SystemError::last());
  return fromStat(st);
}

Result<Ownership> ownershipOf(const ItemInDirectory& item) {
  struct stat st;
  if (::fstatat(item.parent, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Result<Ownership>::failure(SystemError::last());
  }
  return fromStat(st);
}

Result<Ownership> ownershipAt(const std::string& path) {
  struct stat st;
  // c_str would end the path at the NUL and lstat would look at a shorter, different path.
  if (holdsNul(path)) return Result<Ownership>::failure(SystemError{EINVAL});
  if (::lstat(path.c_str(), &st) != 0) return Result<Ownership>::failure(SystemError::last());
  return fromStat(st);
}

std::vector<gid_t> groupsOf(uid_t uid) {
  // The reentrant lookups: calls run on several threads at once.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  struct passwd entry;
  struct passwd* found = nullptr;
  for (;;) {
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // Only ERANGE (buffer too small) is retried, doubling from the suggested size up to 1 MiB; any
    // other outcome ends the loop.
    if (error != ERANGE || buffer.size() >= (1u << 20)) break;
    buffer.resize(buffer.size() * 2);
  }
  // No entry for the uid, or a failed or abandoned lookup.
  if (found == nullptr) return {};

  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    // A negative answer means the array was too small, with the needed count written into `count`.
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
    // Too small: `count` now says how many there are. The kernel keeps at most 65536.
    if (count <= static_cast<int>(groups.size()) || count > 65536) return {entry.pw_gid};
    groups.resize(static_cast<std::size_t>(count));
  }
}

}  // namespace vorn::platform
