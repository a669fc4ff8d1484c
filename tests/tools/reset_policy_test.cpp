/*
 * Checks decideReset, which turns the facts about one entry and the reset target into an action, a
 * flag saying whether to descend into it, and a reason when the entry is skipped.
 */
#include "diskutil/reset_policy.h"

#include <gtest/gtest.h>

namespace vorn::tools {
namespace {

constexpr uid_t kUser = 1001;
constexpr gid_t kGroup = 1001;

// reason stays empty unless the action is Skip.
struct PolicyCase {
  const char* desc;
  EntryFacts entry;
  ResetAction action;
  bool descend;
  std::string_view reason = {};
};

// Only the home is compared on mode as well as owner, including set-id bits, so 02700 counts as a
// change. Any other entry is compared on uid and gid alone. A non-directory with more than one
// link that the user does not own is skipped. Directory link counts are ignored. Anything not on
// the home's mount is skipped and never entered, even when it is already right. Directories on the
// home's mount are always descended.
TEST(ResetPolicy, EachEntryIsLeftChangedOrSkipped) {
  const ResetTarget target{kUser, kGroup, 0700};
  // isHome, isDirectory, onHomeMount, uid, gid, links, mode
  const PolicyCase cases[] = {
      {"a home already right", {true, true, true, kUser, kGroup, 5, 0700}, ResetAction::Leave, true},
      {"a home with the wrong mode", {true, true, true, kUser, kGroup, 5, 0755}, ResetAction::Change, true},
      {"a home with a set-id bit", {true, true, true, kUser, kGroup, 5, 02700}, ResetAction::Change, true},
      {"a home owned by root", {true, true, true, 0, 0, 5, 0700}, ResetAction::Change, true},
      {"a file already right, whatever its mode", {false, false, true, kUser, kGroup, 1, 0777},
       ResetAction::Leave, false},
      {"a directory's mode is not the home's business", {false, true, true, kUser, kGroup, 2, 0755},
       ResetAction::Leave, true},
      {"a file of another owner", {false, false, true, 0, 0, 1, 0644}, ResetAction::Change, false},
      {"a file of the wrong group", {false, false, true, kUser, 0, 1, 0644}, ResetAction::Change, false},
      {"a directory of another owner", {false, true, true, 0, 0, 3, 0755}, ResetAction::Change, true},
      {"a hard-linked file of another owner", {false, false, true, 0, 0, 2, 0644}, ResetAction::Skip, false,
       kHardLinked},
      {"a hard-linked file the user owns, group wrong", {false, false, true, kUser, 0, 2, 0644},
       ResetAction::Change, false},
      {"a hard-linked file the user owns, already right", {false, false, true, kUser, kGroup, 3, 0644},
       ResetAction::Leave, false},
      {"a directory's link count is no hard link", {false, true, true, 0, 0, 40, 0755}, ResetAction::Change,
       true},
      {"a mount inside the home", {false, true, false, 0, 0, 2, 0755}, ResetAction::Skip, false,
       kOtherFileSystem},
      {"a mount already right is still not entered", {false, true, false, kUser, kGroup, 2, 0755},
       ResetAction::Skip, false, kOtherFileSystem},
      {"a file bind-mounted into the home", {false, false, false, 0, 0, 1, 0644}, ResetAction::Skip, false,
       kOtherFileSystem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const ResetDecision decision = decideReset(c.entry, target);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.descend, c.descend);
    EXPECT_EQ(decision.reason, c.reason);
  }
}

// The same home at 0750 is left alone or changed, depending only on the target's mode.
TEST(ResetPolicy, TheHomeModeComesFromTheTarget) {
  const EntryFacts home{true, true, true, kUser, kGroup, 2, 0750};
  EXPECT_EQ(decideReset(home, {kUser, kGroup, 0750}).action, ResetAction::Leave);
  EXPECT_EQ(decideReset(home, {kUser, kGroup, 0700}).action, ResetAction::Change);
}

}  // namespace
}  // namespace vorn::tools
