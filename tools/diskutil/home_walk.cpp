#include "diskutil/home_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorn::tools {
namespace {

using platform::UniqueFd;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Where an entry lives. The mount is the boundary: a bind mount of the home's own file system
// shares its st_dev, while an overlay reports the st_dev of the layer below for files but not for
// directories. Only a kernel that cannot tell the mount is left with st_dev.
struct Place {
  dev_t device = 0;
  bool hasMount = false;
  std::uint64_t mount = 0;
  bool operator==(const Place& other) const {
    return hasMount && other.hasMount ? mount == other.mount : device == other.device;
  }
};

struct Entry {
  EntryFacts facts;
  Place place;
};

// What `fd` itself refers to (a link included, never its target).
platform::Failure describe(int fd, Entry& entry) {
  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_NLINK | STATX_MNT_ID, &stx) != 0) {
    return platform::SystemError::last();
  }
  entry.facts.isDirectory = S_ISDIR(stx.stx_mode);
  entry.facts.uid = stx.stx_uid;
  entry.facts.gid = stx.stx_gid;
  entry.facts.links = stx.stx_nlink;
  entry.facts.mode = stx.stx_mode & 07777;
  entry.place.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  entry.place.hasMount = (stx.stx_mask & STATX_MNT_ID) != 0;
  entry.place.mount = stx.stx_mnt_id;
  return std::nullopt;
}

struct Level {
  UniqueDir dir;
  std::string path;
};

class Walk {
 public:
  Walk(const ResetTarget& target, const SkipReport& skip) : target_(target), skip_(skip) {}

  ResetCounts run(int home, const std::string& homePath) {
    Entry entry;
    entry.facts.isHome = true;
    if (auto error = describe(home, entry)) {
      report(homePath, *error);
      return counts_;
    }
    home_ = entry.place;
    if (!apply(home, homePath, entry, true)) return counts_;
    // The caller keeps the home's descriptor; the listing gets one of its own.
    if (auto dir = openListing(UniqueFd(::fcntl(home, F_DUPFD_CLOEXEC, 0)), homePath)) {
      levels_.push_back({std::move(dir), homePath});
    }
    // Depth first, one open directory per level, so memory follows the depth, not the size.
    while (!levels_.empty()) {
      Level& level = levels_.back();
      errno = 0;
      const dirent* item = ::readdir(level.dir.get());
      if (!item) {
        if (errno != 0) report(level.path, platform::SystemError::last());
        levels_.pop_back();
        continue;
      }
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      visit(::dirfd(level.dir.get()), item->d_name, level.path + "/" + item->d_name);
    }
    return counts_;
  }

 private:
  void visit(int parent, const char* name, std::string path) {
    UniqueFd fd(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno != ENOENT) report(path, platform::SystemError::last());
      return;
    }
    Entry entry;
    if (auto error = describe(fd.get(), entry)) {
      report(path, *error);
      return;
    }
    entry.facts.onHomeMount = entry.place == home_;
    if (!apply(fd.get(), path, entry, false)) return;
    if (!entry.facts.isDirectory) return;
    // Reopened through the descriptor just judged, so the listing is of that very directory.
    UniqueFd listing(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) {
      report(path, platform::SystemError::last());
      return;
    }
    if (auto dir = openListing(std::move(listing), path)) levels_.push_back({std::move(dir), std::move(path)});
  }

  UniqueDir openListing(UniqueFd fd, const std::string& path) {
    if (!fd.valid()) {
      report(path, platform::SystemError::last());
      return nullptr;
    }
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) {
      report(path, platform::SystemError::last());
      return nullptr;
    }
    fd.release();  // the listing owns it now
    return UniqueDir(dir);
  }

  // Counts and changes one entry; answers whether the walk may go below it.
  bool apply(int fd, const std::string& path, const Entry& entry, bool isHome) {
    ++counts_.checked;
    const ResetDecision decision = decideReset(entry.facts, target_);
    if (decision.action == ResetAction::Skip) {
      report(path, decision.reason);
      return false;
    }
    if (decision.action == ResetAction::Leave) return decision.descend;
    if ((entry.facts.uid != target_.uid || entry.facts.gid != target_.gid) &&
        ::fchownat(fd, "", target_.uid, target_.gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
      report(path, platform::SystemError::last());
      return false;
    }
    if (isHome && (entry.facts.mode & 07777) != target_.homeMode && ::fchmod(fd, target_.homeMode) != 0) {
      report(path, platform::SystemError::last());
      return false;
    }
    ++counts_.changed;
    return decision.descend;
  }

  void report(std::string_view path, std::string_view reason) {
    ++counts_.skipped;
    skip_(path, reason);
  }
  void report(std::string_view path, platform::SystemError error) { report(path, error.text()); }

  const ResetTarget& target_;
  const SkipReport& skip_;
  Place home_;
  ResetCounts counts_;
  std::vector<Level> levels_;
};

}  // namespace

platform::Result<UniqueFd, HomeError> openHome(const std::string& path) {
  using Opened = platform::Result<UniqueFd, HomeError>;
  const auto failed = [](HomeError::Kind kind, platform::SystemError system = {}) {
    return Opened::failure(HomeError{kind, system});
  };
  UniqueFd found(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!found.valid()) return failed(HomeError::Kind::System, platform::SystemError::last());
  struct stat home {}, root {};
  if (::fstat(found.get(), &home) != 0) return failed(HomeError::Kind::System, platform::SystemError::last());
  if (S_ISLNK(home.st_mode)) return failed(HomeError::Kind::SymbolicLink);
  if (!S_ISDIR(home.st_mode)) return failed(HomeError::Kind::System, platform::SystemError{ENOTDIR});
  // "/.." or "/home/.." name the root directory too.
  if (::stat("/", &root) == 0 && home.st_dev == root.st_dev && home.st_ino == root.st_ino) {
    return failed(HomeError::Kind::RootDirectory);
  }
  // Reopened through the descriptor just judged, so it is that very directory.
  UniqueFd fd(::openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return failed(HomeError::Kind::System, platform::SystemError::last());
  return fd;
}

std::string homeErrorText(const std::string& path, const HomeError& error) {
  switch (error.kind) {
    case HomeError::Kind::SymbolicLink:
      return path + " is a symbolic link";
    case HomeError::Kind::RootDirectory:
      return path + " is the root directory";
    case HomeError::Kind::System:
      break;
  }
  return path + ": " + error.system.text();
}

ResetCounts resetHome(int home, const std::string& homePath, const ResetTarget& target, const SkipReport& skip) {
  return Walk(target, skip).run(home, homePath);
}

}  // namespace vorn::tools
