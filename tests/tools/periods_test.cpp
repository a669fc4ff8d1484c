/*
 * Checks how period names are validated, how each maps to its cron directory, and which run status
 * decides the result.
 */
#include "periodic/periods.h"

#include <gtest/gtest.h>

namespace vorn::tools {
namespace {

// Names are matched exactly, so case, trailing blanks and paths are all unknown. The first unknown
// name in the list is returned, and repeated known names are accepted.
TEST(Periods, EveryNameIsCheckedAndTheFirstUnknownOneNamed) {
  EXPECT_EQ(firstUnknownPeriod({"daily", "weekly", "monthly"}), std::nullopt);
  EXPECT_EQ(firstUnknownPeriod({"monthly", "daily", "daily"}), std::nullopt);
  EXPECT_EQ(firstUnknownPeriod({"daily", "hourly", "yearly"}), "hourly");
  EXPECT_EQ(firstUnknownPeriod({"daily", "weekly", "Monthly"}), "Monthly");
  EXPECT_EQ(firstUnknownPeriod({"daily", ""}), "");
  EXPECT_EQ(firstUnknownPeriod({"daily "}), "daily ");
  EXPECT_EQ(firstUnknownPeriod({"../daily"}), "../daily");
}

TEST(Periods, DirectoriesAreCronsOwn) {
  EXPECT_EQ(periodDirectory("daily"), "/etc/cron.daily");
  EXPECT_EQ(periodDirectory("weekly"), "/etc/cron.weekly");
  EXPECT_EQ(periodDirectory("monthly"), "/etc/cron.monthly");
}

// The first nonzero status wins even if later ones differ, so {143, 0, 2} gives 143. An empty list
// gives 0.
TEST(Periods, TheFirstFailureDecidesTheStatus) {
  EXPECT_EQ(firstFailure({}), 0);
  EXPECT_EQ(firstFailure({0, 0, 0}), 0);
  EXPECT_EQ(firstFailure({0, 3, 1}), 3);
  EXPECT_EQ(firstFailure({143, 0, 2}), 143);
}

}  // namespace
}  // namespace vorn::tools
