/*
 * File system helpers for the tests: whole-file writes and reads, directories created with a mode,
 * lstat checks that never follow a final link, directory listings, recursive removal, and a
 * temporary directory that its destructor removes. Writes and reads throw when they fail, while
 * the checks and listings answer -1, false or empty instead.
 */
#include "fs.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn::test {

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void makeDirectories(const std::string& path, mode_t mode) {
  std::filesystem::create_directories(path);
  ::chmod(path.c_str(), mode);
}

int modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  // 07777 keeps the permission bits with setuid, setgid and sticky and drops the file type: a 0644
  // regular file answers 0644, a 0755 directory 0755.
  return static_cast<int>(st.st_mode & 07777);
}

bool lexists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> listNames(const std::string& path) {
  std::vector<std::string> names = listingOrder(path);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listingOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  // readdir order is whatever the file system gives; listNames sorts a copy of it, and this
  // unsorted form serves tests that depend on the walk order.
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

void removeAll(const std::string& path) {
  // Errors, a missing path included, are swallowed, so cleanup in a destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place and creates the directory with mode 0700.
  char pattern[] = "/tmp/vorn-test.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { removeAll(path_); }

}  // namespace vorn::test
