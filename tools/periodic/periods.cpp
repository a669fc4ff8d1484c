/*
 * Checks period names against the three known periods, maps a name to its cron directory, and
 * folds a run's statuses into one exit status.
 */
#include "periodic/periods.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vorn::tools {

std::optional<std::string> firstUnknownPeriod(const std::vector<std::string>& names) {
  constexpr std::array<std::string_view, 3> kPeriods = {"daily", "weekly", "monthly"};
  for (const auto& name : names) {
    // The match is exact and case-sensitive, so "Daily" is reported as unknown.
    if (std::find(kPeriods.begin(), kPeriods.end(), name) == kPeriods.end()) return name;
  }
  return std::nullopt;
}

std::string periodDirectory(const std::string& name) { return "/etc/cron." + name; }

int firstFailure(const std::vector<int>& statuses) {
  for (int status : statuses) {
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace vorn::tools
