#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quarantine/encode_failed.h"
#include "quarantine/manifest.h"

namespace vorn::quarantine {

/// The reply to a quarantining run.
struct QuarantineResponse {
  /// The new quarantine directory, once it exists.
  std::optional<std::string> quarantine;
  /// Its manifest path, once the directory exists, also when writing the manifest failed.
  std::optional<std::string> manifest;
  std::vector<QuarantineMoved> moved;
  std::vector<QuarantineFailed> failed;
  /// One entry per bootout attempted: the path, ": " and what the tool run gave.
  std::vector<std::string> bootout;
  /// Why the request as a whole failed, or why the manifest could not be written.
  std::optional<std::string> error;

  /// The reply for a request that failed as a whole: `error` and empty lists, nothing else.
  static QuarantineResponse failure(std::string error);
};

namespace SystemQuarantine {

/// `response` as compact JSON text: "quarantine", "manifest", "moved", "failed", "bootout",
/// "error", absent ones left out and lists always written; `kEncodeFailed` when it cannot be
/// encoded.
std::string encode(const QuarantineResponse& response);

}  // namespace SystemQuarantine
}  // namespace vorn::quarantine
