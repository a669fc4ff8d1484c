#include "quarantine/policy.h"

#include <string>

#include "platform/paths.h"
#include "platform/unicode.h"

namespace vorn::quarantine::SystemQuarantinePolicy {
namespace {

// Judged by bytes, as the file system names entries: "Vorn" followed by a combining mark is
// another directory, and "Vorn/" followed by anything lies inside the store.
bool isInOwnStore(std::string_view path) {
  return path == ownStore || (path.starts_with(ownStore) && path[ownStore.size()] == '/');
}

}  // namespace

bool isAllowed(std::string_view path) {
  if (!path.starts_with('/')) return false;
  if (path.find('\n') != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  if (!platform::isStandardForm(path)) return false;
  if (isInOwnStore(path)) return false;
  for (std::string_view prefix : allowedPrefixes) {
    if (path.size() > prefix.size() && platform::hasCharacterPrefix(path, prefix)) return true;
  }
  return false;
}

bool isQuarantineDirectory(std::string_view path) {
  if (path.empty()) return false;
  if (!platform::isStandardForm(path)) return false;
  const std::string prefix = std::string(root) + "/";
  if (!platform::hasCharacterPrefix(path, prefix)) return false;
  // Any "/" byte in the rest, even one that a combining mark joins to a character, names a
  // deeper path on disk.
  const std::string_view rest = path.substr(prefix.size());
  return !rest.empty() && rest.find('/') == std::string_view::npos;
}

}  // namespace vorn::quarantine::SystemQuarantinePolicy
