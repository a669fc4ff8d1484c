#pragma once

#include <sys/types.h>

#include <string_view>

namespace vorn::tools {

/// Whom the home and everything under it is handed to.
struct ResetTarget {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t homeMode = 0700;
};

/// What the walk knows of one entry, read from a descriptor of the entry itself (never by path).
struct EntryFacts {
  bool isHome = false;
  bool isDirectory = false;
  /// On the home's mount.
  bool onHomeMount = true;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 1;
  /// Permission bits, with set-id and sticky bits.
  mode_t mode = 0;
};

enum class ResetAction {
  Leave,   ///< already right
  Change,  ///< owner (and, for the home, mode) to be set
  Skip,    ///< must not be touched; reported
};

struct ResetDecision {
  ResetAction action = ResetAction::Leave;
  /// Why an entry is skipped.
  std::string_view reason;
  /// Whether the walk goes on below the entry.
  bool descend = false;
};

inline constexpr std::string_view kOtherFileSystem = "on another file system";
inline constexpr std::string_view kHardLinked = "more than one hard link, not owned by the user";

/// The one decision for each entry: an entry on another mount is skipped and never entered; a
/// non-directory with more than one hard link that the user does not own already is skipped (it
/// may be a system file linked into the home); everything else gets the user and group, and the
/// home its mode too.
ResetDecision decideReset(const EntryFacts& entry, const ResetTarget& target);

}  // namespace vorn::tools
