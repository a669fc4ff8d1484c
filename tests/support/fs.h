#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vorn::test {

/// Writes `content` to `path`, creating missing parents, and sets `mode`.
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644);
/// The whole content of `path`; throws when it cannot be read.
std::string readFile(const std::string& path);
/// Creates `path` and its missing parents (like mkdir -p).
void makeDirectories(const std::string& path, mode_t mode = 0755);
/// The permission bits of the item itself at `path` (lstat); -1 when nothing is there.
int modeOf(const std::string& path);
/// Whether anything, a dangling link included, stands at `path`.
bool lexists(const std::string& path);
bool isDirectory(const std::string& path);
bool isSymlink(const std::string& path);
/// The sorted names in directory `path`; empty when it cannot be read.
std::vector<std::string> listNames(const std::string& path);
/// The names in directory `path` in the order the system lists them; empty when it cannot be read.
std::vector<std::string> listingOrder(const std::string& path);
/// Removes `path` and everything below it, if present.
void removeAll(const std::string& path);
/// A new empty directory under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vorn::test
