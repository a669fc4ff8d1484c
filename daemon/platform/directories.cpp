/*
 * Lists, creates, removes and moves directory items, most of it relative to directory descriptors
 * rather than full paths. removeTree goes depth-first with an explicit stack of Frames, each
 * holding an open descriptor and a snapshot of its names, and removes a directory from its
 * container once all its names are handled. ParentDirectories caches parent descriptors by path
 * for itemAt, and kindOf and moveInto then act relative to those descriptors. Failures come back
 * as SystemError, mostly taken from errno.
 */
#include "platform/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace vorn::platform {
namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

using Names = Result<std::vector<std::string>>;

// errno is cleared before each readdir because a null answer means either the end or an error, and
// only a set errno tells them apart.
Names namesIn(DIR* dir) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return Names::failure(SystemError::last());
      return names;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

// Works on a duplicate because closing the DIR stream closes the descriptor it was given, so the
// caller's dirFd stays open; if fdopendir fails, nothing owns the copy yet, so it is closed by
// hand.
Names namesIn(int dirFd) {
  int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Names::failure(SystemError::last());
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(copy));
  if (!dir) {
    const SystemError error = SystemError::last();
    ::close(copy);
    return Names::failure(error);
  }
  return namesIn(dir.get());
}

// A directory being emptied: its descriptor, its name in its parent, and what is left in it.
struct Frame {
  UniqueFd fd;
  std::string name;
  std::vector<std::string> names;
  // Index into names of the next entry to handle; when it equals names.size(), the directory is
  // empty and can be removed.
  std::size_t next = 0;
};

// Each entry may be swapped for another kind of item between two calls; a few retries settle it.
constexpr int kAttempts = 8;

// Removed also covers an entry already gone (ENOENT); Descend means `opened` now holds the
// directory's descriptor.
enum class Step { Removed, Descend, Failed };

// Unlinks `name` unless it is a directory, which it opens without following a link instead.
Step removeOrOpen(int parent, const std::string& name, UniqueFd& opened, int& error) {
  // On Linux, unlinkat without AT_REMOVEDIR fails with EISDIR on a directory. The O_NOFOLLOW open
  // then fails with ELOOP or ENOTDIR if a link or file took its place meanwhile, and the loop
  // unlinks again. Any other errno, or eight rounds without settling, ends in Failed with that
  // errno.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return Step::Removed;
    if (errno != EISDIR) break;
    opened.reset(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.valid()) return Step::Descend;
    if (errno == ENOENT) return Step::Removed;
    if (errno != ELOOP && errno != ENOTDIR) break;
  }
  error = errno;
  return Step::Failed;
}

}  // namespace

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  using Listing = Result<std::vector<std::string>>;
  if (holdsNul(path)) return Listing::failure(SystemError{EINVAL});
  std::unique_ptr<DIR, DirClose> dir(::opendir(path.c_str()));
  if (!dir) return Listing::failure(SystemError::last());
  return namesIn(dir.get());
}

// Walks the prefixes that end before each '/': for "/a/b" these are "/a" and then "/a/b". The
// search starts at index 1, so the empty root prefix is never formed. Each directory is made with
// 0700, so it never shows a wider mode before chmod applies modeFor.
Failure makeDirectories(const std::string& path, const std::function<mode_t(std::string_view)>& modeFor) {
  if (path.empty() || path[0] != '/' || holdsNul(path)) return SystemError{EINVAL};
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = path.find('/', end + 1);
    const std::string component = path.substr(0, end);
    if (component.back() == '/') continue;  // a doubled or trailing separator
    if (::mkdir(component.c_str(), 0700) == 0) {
      if (::chmod(component.c_str(), modeFor(component)) != 0) return SystemError::last();
      continue;
    }
    // Only EEXIST is tolerated, and only when stat, which follows links, shows a directory there;
    // anything else is ENOTDIR.
    if (errno != EEXIST) return SystemError::last();
    struct stat st;
    if (::stat(component.c_str(), &st) != 0) return SystemError::last();
    if (!S_ISDIR(st.st_mode)) return SystemError{ENOTDIR};
  }
  return std::nullopt;
}

// First handles the named item itself: anything but a directory, a link included, is unlinked and
// the call ends there; a directory is opened and emptied below.
Failure removeTree(const std::string& path) {
  auto where = splitParent(path);
  if (!where) return SystemError{EINVAL};
  auto parent = openDirectoryNoFollow(where->parent, O_PATH);
  if (!parent) return parent.error();

  int error = 0;
  UniqueFd opened;
  Step step = removeOrOpen(parent->get(), where->name, opened, error);
  if (step == Step::Failed) return SystemError{error};
  if (step == Step::Removed) return std::nullopt;

  // Holds one Frame, and so one open descriptor, per level currently being emptied.
  std::vector<Frame> stack;
  auto descend = [&](UniqueFd fd, std::string name) -> Failure {
    auto names = namesIn(fd.get());
    if (!names) return names.error();
    stack.push_back(Frame{std::move(fd), std::move(name), std::move(*names), 0});
    return std::nullopt;
  };
  if (auto failure = descend(std::move(opened), where->name)) return failure;

  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      // The name is moved out before pop_back destroys the Frame. The directory is then removed
      // from its container: the next Frame down, or `parent` for the top item. ENOENT counts as
      // removed.
      const std::string name = std::move(top.name);
      stack.pop_back();
      const int container = stack.empty() ? parent->get() : stack.back().fd.get();
      if (::unlinkat(container, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return SystemError::last();
      continue;
    }
    // `name` refers into the stack; descend takes it by value, so the copy is made before
    // push_back can reallocate the vector.
    const std::string& name = top.names[top.next++];
    step = removeOrOpen(top.fd.get(), name, opened, error);
    if (step == Step::Failed) return SystemError{error};
    if (step == Step::Descend) {
      if (auto failure = descend(std::move(opened), name)) return failure;
    }
  }
  return std::nullopt;
}

// Renames relative to both parent descriptors; RENAME_NOREPLACE makes the kernel refuse with
// EEXIST rather than replace what stands at `to`.
Failure moveItem(const std::string& from, const std::string& to) {
  auto source = splitParent(from);
  auto destination = splitParent(to);
  if (!source || !destination) return SystemError{EINVAL};
  auto sourceDir = openDirectoryNoFollow(source->parent, O_PATH);
  if (!sourceDir) return sourceDir.error();
  auto destinationDir = openDirectoryNoFollow(destination->parent, O_PATH);
  if (!destinationDir) return destinationDir.error();
  if (::renameat2(sourceDir->get(), source->name.c_str(), destinationDir->get(), destination->name.c_str(),
                  RENAME_NOREPLACE) != 0) {
    return SystemError::last();
  }
  return std::nullopt;
}

// The map, keyed by parent path, keeps owning each descriptor, and the returned item only borrows
// it; a later call that clears the map drops the descriptors handed out before.
Result<ItemInDirectory> ParentDirectories::itemAt(const std::string& path) {
  auto where = splitParent(path);
  if (!where) return Result<ItemInDirectory>::failure(SystemError{EINVAL});
  auto found = open_.find(where->parent);
  if (found == open_.end()) {
    auto parent = openDirectoryNoFollow(where->parent, O_PATH);
    if (!parent) return Result<ItemInDirectory>::failure(parent.error());
    // Few runs touch more folders than this; those that do open some twice.
    if (open_.size() >= kMaxOpen) open_.clear();
    found = open_.emplace(std::move(where->parent), std::move(*parent)).first;
  }
  return ItemInDirectory{found->second.get(), std::move(where->name)};
}

ItemKind kindOf(const ItemInDirectory& item) {
  struct stat st;
  // Any fstatat failure, not only ENOENT, reads as Missing.
  if (::fstatat(item.parent, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ItemKind::Missing;
  if (S_ISDIR(st.st_mode)) return ItemKind::Directory;
  if (S_ISLNK(st.st_mode)) return ItemKind::SymbolicLink;
  return ItemKind::Other;
}

Failure moveInto(const ItemInDirectory& item, int directory, const char* name) {
  if (::renameat2(item.parent, item.name.c_str(), directory, name, RENAME_NOREPLACE) != 0) {
    return SystemError::last();
  }
  return std::nullopt;
}

}  // namespace vorn::platform
