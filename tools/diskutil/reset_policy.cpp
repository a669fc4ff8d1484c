/*
 * Chooses, for each walked entry, whether it is left, changed or skipped, and whether the walk
 * descends into it. It uses only the facts handed in and the target.
 */
#include "diskutil/reset_policy.h"

namespace vorn::tools {

ResetDecision decideReset(const EntryFacts& entry, const ResetTarget& target) {
  if (!entry.onHomeMount) return {ResetAction::Skip, kOtherFileSystem, false};
  if (!entry.isDirectory && entry.links > 1 && entry.uid != target.uid) {
    return {ResetAction::Skip, kHardLinked, false};
  }
  const bool ownerRight = entry.uid == target.uid && entry.gid == target.gid;
  // Only the home's mode is compared. Masking with 07777 drops the file-type bits, so a directory
  // mode of 040700 compares as 0700.
  const bool modeRight = !entry.isHome || (entry.mode & 07777) == target.homeMode;
  const ResetAction action = ownerRight && modeRight ? ResetAction::Leave : ResetAction::Change;
  // A changed or already-right directory is always descended into; a skipped one never is.
  return {action, {}, entry.isDirectory};
}

}  // namespace vorn::tools
