#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_error.h"
#include "quarantine/manifest.h"

namespace vorn::quarantine::store {

/// The name of a quarantine directory made at `secondsSinceEpoch` with identifier `uuid`: the
/// whole seconds (fraction dropped, never negative) in decimal, "-", then `uuid`.
std::string directoryName(double secondsSinceEpoch, const std::string& uuid);

/// A new quarantine directory path for the clock reading `secondsSinceEpoch`: the quarantine
/// root, "/", and a name with a fresh UUID.
std::string newDirectoryPath(double secondsSinceEpoch);

/// Creates the quarantine directory `path` and whichever of its parents are missing, each by an
/// explicit chmod whatever the umask: "/Library" and "/Library/Application Support" 0755, every
/// other directory 0700. Answers the system's error on failure.
platform::Failure createDirectory(const std::string& path);

/// The name the item at `source` gets inside a quarantine: a fresh UUID, "-", and the last
/// component of `source`, unchanged. Every call gives a new name.
std::string itemName(const std::string& source);

/// Where the item at `source` goes inside `directory`: `directory`, "/" and a new `itemName`.
std::string itemDestination(const std::string& directory, const std::string& source);

/// Whether `path` names an item directly inside the quarantine `directory`: `directory`, "/"
/// and one segment in standard form that is not the manifest. A manifest whose items lie
/// anywhere else was not written by a run.
bool isItemOf(const std::string& directory, std::string_view path);

/// The manifest path of the quarantine `directory` (given without a trailing "/").
std::string manifestPath(const std::string& directory);

/// Why a manifest was not written: a platform call failed, or the manifest holds text that is not
/// valid UTF-8 and so cannot be encoded at all.
struct ManifestFailure {
  /// The failed call; none when the manifest could not be encoded.
  std::optional<platform::SystemError> system;

  /// The text replies carry: the system's description, or for a manifest that cannot be encoded
  /// "Invalid or incomplete multibyte or wide character", the words for an illegal byte sequence.
  std::string text() const;
};

/// Writes `manifest` as the manifest of `directory`, replacing any earlier one: encoded, then
/// written atomically and durably with mode 0600, which it has before it appears. A manifest that
/// would outgrow `kMaxManifestBytes` loses its oldest failures until it fits. Answers what
/// failed; a manifest that cannot be encoded writes nothing.
std::optional<ManifestFailure> writeManifest(const std::string& directory, const QuarantineManifest& manifest);

/// Manifests larger than this are not read; no run writes one near it.
inline constexpr std::size_t kMaxManifestBytes = 256 * 1024 * 1024;

/// The manifest of `directory`; none when the file is missing, unreadable or no valid manifest.
std::optional<QuarantineManifest> readManifest(const std::string& directory);

/// The summary of the manifest of `directory`, read a piece at a time (`records::SummaryReader`);
/// none when the file is missing, unreadable or no valid manifest.
std::optional<records::ManifestSummary> readManifestSummary(const std::string& directory, std::size_t maxTextBytes);

/// A user other than root holds at most this many quarantines, and at most this many bytes of
/// manifests, in the store; root is not bounded.
inline constexpr std::size_t kMaxQuarantinesPerUser = 1000;
inline constexpr std::uint64_t kMaxManifestBytesPerUser = 64 * 1024 * 1024;

/// What one user holds in the store.
struct Holdings {
  /// The quarantines whose manifest names the user as its creator.
  std::size_t quarantines = 0;
  /// The sizes of their manifests.
  std::uint64_t manifestBytes = 0;

  /// Whether a user holding this may make no further quarantine.
  bool full() const { return quarantines >= kMaxQuarantinesPerUser || manifestBytes >= kMaxManifestBytesPerUser; }
};

/// What user `uid` holds in the store: of each quarantine directory's manifest only the start is
/// read, up to its "createdBy" (which every manifest this daemon writes has near its start); a
/// manifest without one is root's. Unreadable manifests count for nobody.
Holdings holdingsOf(std::uint32_t uid);

/// The creator a manifest names ("createdBy"), read from its text given in `pieces`, in order, and
/// no further than that member. A manifest without one, or one that goes bad before it, is root's
/// (0); none when its "createdBy" is no user id: such a manifest counts for nobody.
std::optional<std::uint32_t> creatorIn(std::span<const std::string_view> pieces);

}  // namespace vorn::quarantine::store
