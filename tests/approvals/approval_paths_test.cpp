// The list of a plan's items, which keeps all their texts in one buffer.
#include "approvals/approval_paths.h"

#include <gtest/gtest.h>

namespace vorn::approvals {
namespace {

TEST(ApprovalPaths, GivesBackEachItemAsAddedWhereTextsMeetOrAreEmpty) {
  const ApprovalPath items[] = {
      {"", "trash", 1, std::nullopt}, {"/a", "", std::nullopt, 2}, {"", "", {}, {}}, {"/b/c", "remove", 0, 0}};
  ApprovalPaths paths;
  for (const ApprovalPath& item : items) paths.add(item);
  ASSERT_EQ(paths.size(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) EXPECT_EQ(paths[i], items[i]) << i;

  // A copy owns its texts: it reads the same after the original is cleared and refilled.
  const ApprovalPaths copy = paths;
  paths.clear();
  paths.add({"/other", "quarantine", {}, {}});
  EXPECT_EQ(copy, ApprovalPaths({items[0], items[1], items[2], items[3]}));
  EXPECT_NE(copy, paths);
  EXPECT_EQ(paths[0].path, "/other");
}

}  // namespace
}  // namespace vorn::approvals
