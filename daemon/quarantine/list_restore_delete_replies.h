#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quarantine/manifest.h"

namespace vorn::quarantine {

/// One quarantine as the listing shows it, copied out of its manifest.
struct QuarantineRecord {
  /// The quarantine directory's full path; it identifies the record.
  std::string directory;
  std::string createdAt;
  std::string appName;
  std::string appBundleId;
  std::size_t movedCount = 0;
  std::size_t failedCount = 0;
};

/// The reply to a listing.
struct QuarantineListResponse {
  std::vector<QuarantineRecord> records;
  /// Set only when the quarantine root exists but cannot be listed.
  std::optional<std::string> error;
};

/// The reply to a restore.
struct QuarantineRestoreResponse {
  /// The former paths of the items this call put back, in manifest order.
  std::vector<std::string> restored;
  /// The items this call did not put back, in manifest order; earlier failures are not repeated.
  std::vector<QuarantineFailed> failed;
  /// Set only when the request itself was refused.
  std::optional<std::string> error;
};

/// The reply to a delete.
struct QuarantineDeleteResponse {
  /// True only when the quarantine directory is gone.
  bool deleted = false;
  /// Why nothing (or not everything) was deleted.
  std::optional<std::string> error;
};

namespace SystemQuarantine {

/// One record as compact JSON text, its members in declared order; none when a text in it is not
/// valid UTF-8.
std::optional<std::string> encode(const QuarantineRecord& record);
/// Compact JSON text {"records":[...]} with each record's members in declared order, then
/// "error" when present; the fixed encode-failure text when it cannot be encoded.
std::string encode(const QuarantineListResponse& response);
/// Compact JSON text {"restored":[...],"failed":[...]}, then "error" when present; the fixed
/// encode-failure text when it cannot be encoded.
std::string encode(const QuarantineRestoreResponse& response);
/// Compact JSON text {"deleted":...}, then "error" when present; the fixed encode-failure text
/// when it cannot be encoded.
std::string encode(const QuarantineDeleteResponse& response);

}  // namespace SystemQuarantine
}  // namespace vorn::quarantine
