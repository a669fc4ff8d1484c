#pragma once

// Helpers for the system tests of listing, restoring and deleting: quarantines written straight
// to disk as a run leaves them, the three calls, their exact replies, and snapshots of the disk.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarantine_call.h"

namespace vorn::test {

/// A quarantine as a run leaves it: a 0700 directory under the root holding one file per moved
/// item (its content `contentOf(from)`) and a 0600 manifest.
struct StoredQuarantine {
  std::string name;  ///< the directory's name under the root
  std::string createdAt = "2024-06-10T14:37:25Z";
  std::string appBundleId = "com.example.app";
  std::string appName = "Example App";
  std::vector<std::string> moved = {};                           ///< former paths, in manifest order
  std::vector<std::pair<std::string, std::string>> failed = {};  ///< path and reason
  std::optional<std::uint32_t> createdBy = 0;                   ///< none: a manifest of an older version

  /// The full path of the quarantine directory.
  std::string directory() const;
  /// Where the item that stood at moved[index] lies inside the quarantine.
  std::string itemPath(std::size_t index) const;
  /// The manifest's JSON, members in the order a run writes them.
  Json manifest() const;
  /// Writes the directory, the items and the manifest; answers directory().
  std::string write() const;
  /// This quarantine as "listQuarantines" shows it.
  Json record() const;
};

/// The content each stored item is written with.
std::string contentOf(const std::string& from);

/// The "moved" entries of a manifest: each former path with its place in `quarantine`.
Json movedEntries(const StoredQuarantine& quarantine, const std::vector<std::size_t>& indices);
/// The "failed" entries of a manifest or a reply.
Json failedEntries(const std::vector<std::pair<std::string, std::string>>& failed);

/// The reply of "listQuarantines", through the admitted vornctl.
std::string listQuarantines();
/// The reply of "restoreQuarantine" or "deleteQuarantine" for `payload`.
std::string restoreQuarantine(const std::string& payload);
std::string deleteQuarantine(const std::string& payload);
/// The payload naming `directory`.
std::string directoryPayload(const std::string& directory);

/// The exact replies.
std::string listReply(const std::vector<Json>& records);
std::string restoreReply(const std::vector<std::string>& restored,
                         const std::vector<std::pair<std::string, std::string>>& failed);
std::string restoreRefusal(const std::string& error);
std::string deleteReply(bool deleted, const std::string& error = "");

/// Everything below `path` (itself included): each item's path, kind, mode and content or link
/// target, one line each in sorted order. Equal snapshots mean nothing there changed.
std::string snapshot(const std::string& path);

}  // namespace vorn::test
