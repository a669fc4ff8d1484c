#include "platform/bundle.h"

#include <sys/stat.h>

#include "platform/paths.h"
#include "platform/property_list.h"

namespace vorn::platform {

std::optional<std::string> bundleIdentifier(int root, const std::string& path) {
  auto bundle = openInRoot(root, path);
  struct stat st;
  if (!bundle || ::fstat(bundle->get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // Anything at Contents/Info.plist, even what is no regular file, is the list; only where
  // nothing (or a dangling link) stands there does the top of the bundle count.
  auto info = openInRoot(root, path + "/Contents/Info.plist");
  if (!info) info = openInRoot(root, path + "/Info.plist");
  if (!info) return std::nullopt;
  auto list = readPropertyList(*info);
  if (!list) return std::nullopt;
  return list->stringValue("CFBundleIdentifier");
}

}  // namespace vorn::platform
