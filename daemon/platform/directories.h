#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_io.h"
#include "platform/result.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace vorn::platform {

/// The names of the entries of directory `path`, without "." and "..", in the system's order.
Result<std::vector<std::string>> listDirectory(const std::string& path);

/// Creates the absolute `path` and whichever of its parents are missing. Each directory this call
/// creates gets `modeFor(its path)` by an explicit chmod, whatever the umask; directories that
/// already exist keep their modes. A directory that already exists counts as success.
Failure makeDirectories(const std::string& path, const std::function<mode_t(std::string_view)>& modeFor);

/// Removes the item at the absolute `path` and, when it is a directory, everything below it.
/// Works through directory descriptors and never follows a symbolic link, not even one swapped
/// in while it runs: a link is removed itself. Stops at the first error, which it answers;
/// part of the tree may be gone by then.
Failure removeTree(const std::string& path);

/// Moves the item at the absolute `from` to the absolute `to`. Both parents are resolved without
/// following any symbolic link ("Too many levels of symbolic links" otherwise), the item itself
/// is moved as it is, and nothing that stands at `to` is ever replaced ("File exists").
Failure moveItem(const std::string& from, const std::string& to);

/// An item named in a directory that was opened without following a symbolic link anywhere on
/// the way; what later happens to the path above it changes nothing. The descriptor is borrowed.
struct ItemInDirectory {
  int parent = -1;
  std::string name;
};

/// The parent directories of the items of one run, each opened once as `openDirectoryNoFollow`
/// opens it and kept open for the items after: a run over many items of a few folders walks each
/// folder's path once. At most `kMaxOpen` are held; past that all are closed and opened anew.
class ParentDirectories {
 public:
  static constexpr std::size_t kMaxOpen = 64;

  /// The item at the absolute `path`, through its parent.
  Result<ItemInDirectory> itemAt(const std::string& path);

 private:
  std::unordered_map<std::string, UniqueFd> open_;
};

/// What stands at `item` itself, a symbolic link not followed; Missing when it cannot be told.
ItemKind kindOf(const ItemInDirectory& item);

/// Moves `item` into the directory open at `directory`, as `name`, never replacing what stands
/// there ("File exists").
Failure moveInto(const ItemInDirectory& item, int directory, const char* name);

}  // namespace vorn::platform
