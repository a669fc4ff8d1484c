// periodic NAME...: does the daily, weekly or monthly maintenance, in the order named: the scripts
// of the period's cron directory and, where systemd runs the machine, the services of the timers
// of that period.

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/information_options.h"
#include "common/printable.h"
#include "periodic/periods.h"
#include "periodic/run_parts.h"
#include "periodic/systemd_timers.h"
#include "periodic/timer_periods.h"
#include "periodic/unit_runs.h"

namespace {

using namespace vorn::tools;

constexpr const char* kHelp =
    "usage: periodic daily|weekly|monthly...\n"
    "       periodic --help | --version\n"
    "\n"
    "Does the daily, weekly or monthly maintenance, in the order named: the scripts of\n"
    "/etc/cron.NAME and, where systemd runs the machine, the services of that period's timers.\n"
    "Needs root. The Vorn helper runs it for its periodic action (see vorn-helper-periodic(8)).\n";

// An absent cron directory counts as success. Otherwise the result is run-parts' own exit status,
// or 1 when it could not be started or waited for.
int runDirectory(const std::string& name) {
  const std::string directory = periodDirectory(name);
  if (isMissing(directory)) return 0;
  auto status = runParts(directory);
  if (!status) {
    const RunPartsError& error = status.error();
    // A start failure is labelled with the run-parts path, and a wait failure with "wait".
    std::fprintf(stderr, "periodic: %s: %s\n", error.step == RunPartsError::Step::Start ? kRunParts : "wait",
                 error.system.text().c_str());
    return 1;
  }
  return *status;
}

// Finds the units whose timers fire in this period and starts them. Returns 1 if the bus fails or
// if any unit fails, each failure printed on its own line.
int runTimers(sd_bus* bus, const std::vector<Timer>& timers, const std::string& name) {
  const auto units = unitsOfPeriod(timers, name);
  // With no units, nothing is sent to the manager at all.
  if (units.empty()) return 0;
  auto failures = runUnits(bus, units);
  if (!failures) {
    std::fprintf(stderr, "periodic: systemd: %s\n", printable(failures.error().text()).c_str());
    return 1;
  }
  for (const auto& failure : *failures) {
    std::fprintf(stderr, "periodic: %s failed (%s)\n", printable(failure.unit).c_str(),
                 printable(failure.reason).c_str());
  }
  return failures->empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A status answered for an information option ends the program at once.
  if (const auto status = answerInformationOption(argc, argv, "periodic", kHelp)) return *status;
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
  // The scripts and run-parts inherit this working directory.
  if (::chdir("/") != 0) {
    std::perror("periodic: /");
    return 1;
  }
  std::vector<int> statuses;
  // Where systemd runs the machine, its timers do what the cron scripts step aside for.
  std::optional<systemd::Bus> bus;
  std::vector<Timer> timers;
  // A failed connection or timer listing is recorded as status 1. The cron scripts still run, but
  // `bus` stays empty, so no timer units are started.
  if (systemdIsRunning()) {
    auto connected = connectSystemd();
    // The connection error is carried over into `listed`, so that one branch reports both kinds of
    // failure.
    auto listed = connected ? loadedTimers(connected->get())
                            : systemd::BusResult<std::vector<Timer>>::failure(connected.error());
    if (listed) {
      timers = std::move(*listed);
      bus = std::move(*connected);
    } else {
      std::fprintf(stderr, "periodic: systemd: %s\n", printable(listed.error().text()).c_str());
      statuses.push_back(1);
    }
  }
  for (const auto& name : names) {
    // Whatever this process has buffered on standard output is written before the child writes to
    // the same stream.
    std::fflush(stdout);
    statuses.push_back(runDirectory(name));
    // For each name, the period's scripts run first and then its timer units.
    if (bus) statuses.push_back(runTimers(bus->get(), timers, name));
  }
  // The statuses follow the order things ran, so the earliest failure decides the exit status.
  return firstFailure(statuses);
}
