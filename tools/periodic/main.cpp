// periodic NAME...: runs the daily, weekly or monthly maintenance scripts, in the order named.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "common/printable.h"
#include "periodic/periods.h"
#include "periodic/run_parts.h"

int main(int argc, char** argv) {
  using namespace vorn::tools;
  const std::vector<std::string> names(argv + 1, argv + argc);
  if (names.empty()) {
    std::fputs("usage: periodic daily|weekly|monthly...\n", stderr);
    return 1;
  }
  // Every name is checked before anything runs.
  if (const auto unknown = firstUnknownPeriod(names)) {
    std::fprintf(stderr, "periodic: unknown period: %s\n", printable(*unknown).c_str());
    return 1;
  }
  if (::chdir("/") != 0) {
    std::perror("periodic: /");
    return 1;
  }
  std::vector<int> statuses;
  for (const auto& name : names) {
    auto outcome = runParts(periodDirectory(name));
    if (const auto* reason = std::get_if<std::string>(&outcome)) {
      std::fprintf(stderr, "periodic: %s\n", reason->c_str());
      std::fflush(stderr);
      statuses.push_back(1);
    } else {
      statuses.push_back(std::get<int>(outcome));
    }
  }
  return firstFailure(statuses);
}
