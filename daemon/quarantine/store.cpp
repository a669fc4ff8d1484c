#include "quarantine/store.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/directories.h"
#include "platform/json.h"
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

std::optional<records::ManifestSummary> readManifestSummary(const std::string& directory, std::size_t maxTextBytes) {
  records::SummaryReader reader(maxTextBytes);
  auto read = platform::readRegularFileInPieces(manifestPath(directory),
                                                [&](std::string_view piece) { return reader.write(piece); });
  if (!read) return std::nullopt;
  return reader.finish();
}

namespace {

// The events of a manifest's text up to its top-level "createdBy", where they stop.
class CreatorEvents {
 public:
  // Whether the member was met; then `creator` is what it names.
  bool found = false;
  std::optional<std::uint32_t> creator = 0;

  bool null() { return met(0); }
  bool boolean(bool) { return met(std::nullopt); }
  bool number(platform::json::Number number) {
    if (!expecting_) return true;
    const auto uid = platform::json::wholeUnsigned(number, 4294967295u);
    return met(uid ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*uid)) : std::nullopt);
  }
  bool string(std::string_view) { return met(std::nullopt); }
  bool key(std::string_view name) {
    expecting_ = depth_ == 1 && name == "createdBy";
    return true;
  }
  bool start_object() { return open(); }
  bool start_array() { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

 private:
  // A value at the member's place ends the reading; any other is passed over.
  bool met(std::optional<std::uint32_t> value) {
    if (!expecting_) return true;
    found = true;
    creator = value;
    return false;
  }
  bool open() {
    ++depth_;
    return met(std::nullopt);
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool expecting_ = false;
};

// No string before "createdBy" in a manifest this daemon writes comes near this.
constexpr std::size_t kMaxTextBeforeCreator = 64 * 1024;

// A manifest's creator, read from its text a piece at a time, no further than it is named.
class CreatorReader {
 public:
  CreatorReader() : stream_(events_, kMaxTextBeforeCreator) {}
  // Reads the next piece; false once no further piece is needed.
  bool read(std::string_view piece) { return stream_.write(piece); }
  std::optional<std::uint32_t> creator() const { return events_.found ? events_.creator : 0; }

 private:
  CreatorEvents events_;
  platform::json::EventStream<CreatorEvents> stream_;
};

}  // namespace

std::optional<std::uint32_t> creatorIn(std::span<const std::string_view> pieces) {
  CreatorReader reader;
  for (const auto piece : pieces) {
    if (!reader.read(piece)) break;
  }
  return reader.creator();
}

Holdings holdingsOf(std::uint32_t uid) {
  Holdings holdings;
  const std::string root(SystemQuarantinePolicy::root);
  auto names = platform::listDirectory(root);
  if (!names) return holdings;
  for (const auto& name : *names) {
    const std::string directory = root + "/" + name;
    if (!SystemQuarantinePolicy::isQuarantineDirectory(directory) ||
        platform::itemKind(directory) != platform::ItemKind::Directory) {
      continue;
    }
    CreatorReader reader;
    auto size = platform::readRegularFileInPieces(manifestPath(directory),
                                                  [&](std::string_view piece) { return reader.read(piece); });
    if (size && reader.creator() == uid) {
      ++holdings.quarantines;
      holdings.manifestBytes += *size;
    }
  }
  return holdings;
}

}  // namespace vorn::quarantine::store
