#include "quarantine/store.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/directories.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/result.h"
#include "platform/uuid.h"
#include "quarantine/policy.h"

namespace vorn::quarantine::store {

std::string directoryName(double secondsSinceEpoch, const std::string& uuid) {
  const double whole = std::trunc(secondsSinceEpoch);
  const std::int64_t seconds = whole > 0 ? static_cast<std::int64_t>(whole) : 0;
  return std::to_string(seconds) + "-" + uuid;
}

std::string newDirectoryPath(double secondsSinceEpoch) {
  return std::string(SystemQuarantinePolicy::root) + "/" + directoryName(secondsSinceEpoch, platform::newUuid());
}

platform::Failure createDirectory(const std::string& path) {
  // Every system has these two open to all; only what lies below is kept to root.
  return platform::makeDirectories(path, [](std::string_view component) -> mode_t {
    return component == "/Library" || component == "/Library/Application Support" ? 0755 : 0700;
  });
}

namespace {

constexpr std::string_view kManifestName = "manifest.json";

std::string_view lastComponent(const std::string& source) {
  const std::size_t slash = source.rfind('/');
  return slash == std::string::npos ? std::string_view(source) : std::string_view(source).substr(slash + 1);
}

}  // namespace

std::string itemName(const std::string& source) { return platform::newUuid() + "-" + std::string(lastComponent(source)); }

std::string itemDestination(const std::string& directory, const std::string& source) {
  // Laid out in one buffer: a run names thousands of items.
  const std::string_view name = lastComponent(source);
  const std::string uuid = platform::newUuid();
  std::string to;
  to.reserve(directory.size() + 1 + uuid.size() + 1 + name.size());
  to.append(directory).append(1, '/').append(uuid).append(1, '-').append(name);
  return to;
}

bool isItemOf(const std::string& directory, std::string_view path) {
  if (!path.starts_with(directory) || path.size() <= directory.size() + 1 || path[directory.size()] != '/') {
    return false;
  }
  const std::string_view name = path.substr(directory.size() + 1);
  return name != kManifestName && name.find('/') == std::string_view::npos && name != "." && name != ".." &&
         !platform::holdsNul(name);
}

std::string manifestPath(const std::string& directory) { return directory + "/" + std::string(kManifestName); }

std::string ManifestFailure::text() const {
  return system ? system->text() : "Invalid or incomplete multibyte or wide character";
}

std::optional<ManifestFailure> writeManifest(const std::string& directory, const QuarantineManifest& manifest) {
  // Never more than a reader takes: a manifest it cannot read would strand every item.
  auto bytes = records::encodeManifestWithin(manifest, kMaxManifestBytes);
  if (!bytes) return ManifestFailure{std::nullopt};
  if (auto error = platform::writeFileAtomically(manifestPath(directory), *bytes, 0600)) {
    return ManifestFailure{*error};
  }
  return std::nullopt;
}

std::optional<QuarantineManifest> readManifest(const std::string& directory) {
  auto bytes = platform::readRegularFile(manifestPath(directory), kMaxManifestBytes);
  if (!bytes) return std::nullopt;
  return records::decodeManifest(*bytes);
}

}  // namespace vorn::quarantine::store
