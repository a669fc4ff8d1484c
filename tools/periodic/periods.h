#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn::tools {

/// The first of `names` that is not a period ("daily", "weekly", "monthly"), if any.
std::optional<std::string> firstUnknownPeriod(const std::vector<std::string>& names);

/// The directory whose scripts make up period `name`: "/etc/cron." and the name.
std::string periodDirectory(const std::string& name);

/// The exit status of a whole run: the first non-zero one of `statuses`, else 0.
int firstFailure(const std::vector<int>& statuses);

}  // namespace vorn::tools
