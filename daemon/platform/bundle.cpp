#include "platform/bundle.h"

#include "platform/file_io.h"
#include "platform/property_list.h"

namespace vorn::platform {

std::optional<std::string> bundleIdentifier(const std::string& path) {
  if (!isDirectory(path)) return std::nullopt;
  std::string infoPath = path + "/Contents/Info.plist";
  if (!exists(infoPath)) infoPath = path + "/Info.plist";
  auto info = readPropertyList(infoPath);
  if (!info) return std::nullopt;
  return info->stringValue("CFBundleIdentifier");
}

}  // namespace vorn::platform
