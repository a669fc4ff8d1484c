#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vorn::quarantine {

/// One item moved into a quarantine.
struct QuarantineMoved {
  /// The item's former absolute path, exactly as it was requested; restoring moves it back here.
  std::string from;
  /// The item's path inside the quarantine directory.
  std::string to;
  /// The folder the item was taken from, as it was then: its device and inode, and its birth
  /// time where the file system reports one. Kept in manifests only (replies leave them out), and
  /// missing in those of older versions.
  std::optional<std::uint64_t> fromDev = {};
  std::optional<std::uint64_t> fromIno = {};
  std::optional<std::uint64_t> fromBirthSec = {};
  std::optional<std::uint64_t> fromBirthNsec = {};

  bool operator==(const QuarantineMoved&) const = default;
};

/// One item that was not moved, and why.
struct QuarantineFailed {
  /// The path as it was requested.
  std::string path;
  /// A fixed reason text, or the system's description of a failed move.
  std::string reason;

  bool operator==(const QuarantineFailed&) const = default;
};

/// The content of a quarantine's "manifest.json".
struct QuarantineManifest {
  std::string schema;
  /// When the manifest was built, "YYYY-MM-DDTHH:MM:SSZ"; as text it sorts by time.
  std::string createdAt;
  std::string appBundleId;
  std::string appName;
  std::vector<QuarantineMoved> moved;
  std::vector<QuarantineFailed> failed;
};

/// The schema tag of every manifest this daemon writes. Readers do not check it.
inline constexpr std::string_view kQuarantineManifestSchema = "vorn.quarantine_manifest.v1";

namespace records {

// Writers: compact JSON text, members in their declared order, every member and every list always
// present.

/// Appends `records` to `out` as a JSON array of {"from","to"} or {"path","reason"} objects, as
/// replies carry them; false when a text in them is not valid UTF-8 (`out` then holds part of the
/// array).
bool appendJson(std::string& out, const std::vector<QuarantineMoved>& records);
bool appendJson(std::string& out, const std::vector<QuarantineFailed>& records);

/// The manifest as compact UTF-8 JSON text; none when it cannot be encoded (text that is not
/// valid UTF-8).
std::optional<std::string> encodeManifest(const QuarantineManifest& manifest);

/// The manifest as `encodeManifest` gives it, in at most `maxBytes`: when the whole does not fit,
/// failures are left out from the end of the list (the oldest) until it does. The moved entries
/// are always kept, as only they let items be restored. None when it cannot be encoded, or does
/// not fit even without failures.
std::optional<std::string> encodeManifestWithin(const QuarantineManifest& manifest, std::size_t maxBytes);

/// The failures a restore records: `newest` first, then those of `older` in their order, each
/// path once, with the first (newest) of its entries. A path that keeps failing stays one entry.
std::vector<QuarantineFailed> mergeFailures(std::vector<QuarantineFailed> newest,
                                            const std::vector<QuarantineFailed>& older);

/// The manifest held in `text`; none when `text` is not one JSON object or not a manifest. Every
/// member of the manifest and of its records is required and must hold its JSON type (null counts
/// as missing); undeclared members are ignored. One bad record makes the whole read fail.
std::optional<QuarantineManifest> decodeManifest(std::string_view text);

}  // namespace records
}  // namespace vorn::quarantine
