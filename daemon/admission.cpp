/*
 * Tells whether a process belongs to the application: it cuts the executable's path at the first
 * ".app/" and compares that bundle's identifier with a fixed one.
 */
#include "helper.h"
#include "platform/bundle.h"
#include "platform/process_path.h"
#include "platform/unicode.h"

namespace vorn {

bool Helper::isAppProcess(pid_t pid) {
  auto executable = platform::executablePath(pid);
  if (!executable) return false;
  const std::string path = platform::toValidUtf8(*executable);
  // The outermost bundle decides: "/A.app/Contents/Library/LoginItems/B.app/..." is judged by A.app.
  const std::size_t marker = path.find(".app/");
  if (marker == std::string::npos) return false;
  // Keeps the path through ".app" without the slash: for "/X/A.app/Contents/a", the marker is at 4
  // and the bundle is "/X/A.app".
  const std::string bundle = path.substr(0, marker + 4);
  auto identifier = platform::bundleIdentifier(bundle);
  return identifier && *identifier == "vur.urizod.ova";
}

}  // namespace vorn
