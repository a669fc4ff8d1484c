#include "platform/paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cerrno>

#include "platform/openat2.h"
#include "platform/path_walk.h"

namespace vorn::platform {

bool holdsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

bool isStandardForm(std::string_view path) {
  if (path == "/") return true;
  // The leading "/" of an absolute path opens the first segment; it is not an empty segment.
  std::string_view rest = path.starts_with('/') ? path.substr(1) : path;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // An empty segment is a doubled "/" or, at the end, a trailing one.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::optional<ParentAndName> splitParent(const std::string& path) {
  if (path.empty() || path[0] != '/' || holdsNul(path)) return std::nullopt;
  const std::size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return ParentAndName{slash == 0 ? "/" : path.substr(0, slash), std::move(name)};
}

Result<UniqueFd> openDirectoryNoFollow(const std::string& path, int flags) {
  if (holdsNul(path)) return Result<UniqueFd>::failure(SystemError{EINVAL});
  if (auto opened = openat2IfUsable(AT_FDCWD, path.c_str(), flags | O_DIRECTORY, RESOLVE_NO_SYMLINKS)) {
    return std::move(*opened);
  }
  return walkNoFollow(path, flags);
}

Result<UniqueFd> openInRoot(int root, const std::string& path) {
  if (holdsNul(path)) return Result<UniqueFd>::failure(SystemError{EINVAL});
  // Magic links (/proc/PID/root and the like) jump past any root; RESOLVE_IN_ROOT refuses them.
  if (auto opened = openat2IfUsable(root, path.c_str(), O_PATH, RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS)) {
    return std::move(*opened);
  }
  return walkInRoot(root, path);
}

}  // namespace vorn::platform
