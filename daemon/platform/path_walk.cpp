#include "platform/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

namespace vorn::platform {
namespace {

using Opened = Result<UniqueFd>;

// The kernel's limits: a path of PATH_MAX bytes or more and a 41st link are refused.
constexpr std::size_t kMaxPath = PATH_MAX;
constexpr int kMaxLinks = 40;

// Whether `name` in `dir` is a symbolic link: O_NOFOLLOW | O_DIRECTORY answers ENOTDIR for a link
// and a file alike, and the kernel tells them apart (ELOOP, ENOTDIR). Which one a swap between
// the two calls would give changes only the error, never what is opened.
int notDirectoryError(int dir, const char* name) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  return ENOTDIR;
}

Opened openComponent(int dir, const std::string& name, int flags) {
  const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return UniqueFd(fd);
  const int error = errno;
  return Opened::failure(SystemError{error == ENOTDIR ? notDirectoryError(dir, name.c_str()) : error});
}

// The segments of `path` that name a step ("." and empty ones dropped), in order.
std::vector<std::string> stepsOf(std::string_view path) {
  std::vector<std::string> steps;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (!segment.empty() && segment != ".") steps.emplace_back(segment);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return steps;
}

}  // namespace

Result<UniqueFd> walkNoFollow(const std::string& path, int flags) {
  if (path.empty()) return Opened::failure(SystemError{ENOENT});
  if (path.size() >= kMaxPath) return Opened::failure(SystemError{ENAMETOOLONG});
  const std::vector<std::string> steps = stepsOf(path);
  const char* start = path.front() == '/' ? "/" : ".";
  if (steps.empty()) return openComponent(AT_FDCWD, start, flags);

  // The start itself is no link: "/" never is, and "." is where the process already stands.
  UniqueFd dir;
  if (path.front() == '/') {
    auto root = openComponent(AT_FDCWD, "/", O_PATH);
    if (!root) return root;
    dir = std::move(*root);
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool last = i + 1 == steps.size();
    auto next = openComponent(dir.valid() ? dir.get() : AT_FDCWD, steps[i], last ? flags : O_PATH);
    if (!next) return next;
    dir = std::move(*next);
  }
  return dir;
}

Result<UniqueFd> walkInRoot(int root, const std::string& path) {
  if (path.empty()) return Opened::failure(SystemError{ENOENT});
  if (path.size() >= kMaxPath) return Opened::failure(SystemError{ENAMETOOLONG});
  // The directories reached, each beneath the one before: ".." drops the last, so it can never
  // climb above `root`, which is where an empty stack stands.
  std::vector<UniqueFd> reached;
  std::deque<std::string> pending;
  for (auto& step : stepsOf(path)) pending.push_back(std::move(step));
  // A trailing "/" asks for a directory: an extra step that only a directory passes.
  bool directoryAsked = path.back() == '/';
  int links = 0;
  UniqueFd found;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (!reached.empty()) reached.pop_back();
      continue;
    }
    const int dir = reached.empty() ? root : reached.back().get();
    UniqueFd item(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item.valid()) return Opened::failure(SystemError::last());
    struct stat st;
    if (::fstat(item.get(), &st) != 0) return Opened::failure(SystemError::last());
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return Opened::failure(SystemError{ELOOP});
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(item.get(), "", target, sizeof target);
      if (n < 0) return Opened::failure(SystemError::last());
      if (n == 0 || static_cast<std::size_t>(n) >= sizeof target) return Opened::failure(SystemError{ENOENT});
      const std::string_view text(target, static_cast<std::size_t>(n));
      if (text.front() == '/') reached.clear();
      // The last link's own trailing "/" asks for a directory too.
      if (pending.empty() && text.back() == '/') directoryAsked = true;
      // What the link names is walked in its place, before the rest of the path.
      auto steps = stepsOf(text);
      pending.insert(pending.begin(), steps.begin(), steps.end());
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      reached.push_back(std::move(item));
      continue;
    }
    if (!pending.empty() || directoryAsked) return Opened::failure(SystemError{ENOTDIR});
    found = std::move(item);
  }
  if (found.valid()) return found;
  if (!reached.empty()) return std::move(reached.back());
  const int fd = ::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Opened::failure(SystemError::last());
  return UniqueFd(fd);
}

}  // namespace vorn::platform
