#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "quarantine/records.h"

namespace vorn::QuarantineStore {

/// The name of a quarantine directory made at `secondsSinceEpoch` with identifier `uuid`: the
/// whole seconds (fraction dropped, never negative) in decimal, "-", then `uuid`.
std::string directoryName(double secondsSinceEpoch, const std::string& uuid);

/// A new quarantine directory path for the clock reading `secondsSinceEpoch`: the quarantine
/// root, "/", and a name with a fresh UUID.
std::string newDirectoryPath(double secondsSinceEpoch);

/// Creates the quarantine directory `path` and whichever of its parents are missing, each by an
/// explicit chmod whatever the umask: "/Library" and "/Library/Application Support" 0755, every
/// other directory 0700. Answers the system's error text on failure.
std::optional<std::string> createDirectory(const std::string& path);

/// Where the item at `source` goes inside `directory`: a fresh UUID, "-", and the last
/// component of `source`, unchanged. Every call gives a new name.
std::string itemDestination(const std::string& directory, const std::string& source);

/// The manifest path of the quarantine `directory` (given without a trailing "/").
std::string manifestPath(const std::string& directory);

/// Writes `manifest` as the new manifest of `directory`: encoded, written atomically and durably,
/// then given mode 0600. Stops at the first failure and answers its text; a manifest that
/// cannot be encoded writes nothing.
std::optional<std::string> writeNewManifest(const std::string& directory, const QuarantineManifest& manifest);

/// Manifests larger than this are not read; no run writes one near it.
inline constexpr std::size_t kMaxManifestBytes = 256 * 1024 * 1024;

/// The manifest of `directory`; none when the file is missing, unreadable or no valid manifest.
std::optional<QuarantineManifest> readManifest(const std::string& directory);

}  // namespace vorn::QuarantineStore
