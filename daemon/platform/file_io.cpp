/*
 * Answers what stands at a path through lstat or stat, and replaces a file by writing a
 * PendingFile and then placing it over the path.
 */
#include "platform/file_io.h"

#include <sys/stat.h>

#include "platform/paths.h"
#include "platform/pending_file.h"

namespace vorn::platform {

ItemKind itemKind(const std::string& path) {
  struct stat st;
  // Lstat, not stat, so that a link is reported as itself; a path holdsNul flags counts as
  // missing, since c_str would cut it short.
  if (holdsNul(path) || ::lstat(path.c_str(), &st) != 0) return ItemKind::Missing;
  if (S_ISDIR(st.st_mode)) return ItemKind::Directory;
  if (S_ISLNK(st.st_mode)) return ItemKind::SymbolicLink;
  return ItemKind::Other;
}

bool exists(const std::string& path) {
  struct stat st;
  return !holdsNul(path) && ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !holdsNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Failure writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  auto file = PendingFile::write(path, bytes, NewFileAttributes{.mode = mode});
  // When writing fails, the path is left untouched.
  if (!file) return file.error();
  return file->place();
}

}  // namespace vorn::platform
