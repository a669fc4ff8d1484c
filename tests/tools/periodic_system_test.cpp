// periodic with test scripts in the sandbox's /etc/cron.daily, weekly and monthly.

#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"

namespace vorn::test {
namespace {

const std::string kLog = "/run/periodic.log";

// Each period's directory holds only the test's scripts; each script appends its name to the log.
void placeScripts(const std::string& period, const std::string& body) {
  const std::string directory = "/etc/cron." + period;
  removeAll(directory);
  makeDirectories(directory);
  installStandIn(directory + "/10-first", "echo " + period + " first >> " + kLog + "\necho " + period + " one");
  installStandIn(directory + "/20-second", "echo " + period + " second >> " + kLog + "\n" + body);
  // run-parts skips names with a dot, as cron does.
  installStandIn(directory + "/skipped.sh", "echo never >> " + kLog);
}

TEST(Periodic, RunsEachPeriodInTheOrderNamedWithTheOutputJoined) {
  placeScripts("daily", "echo daily two");
  placeScripts("weekly", "echo weekly problem >&2");
  placeScripts("monthly", "true");
  const auto outcome = runCommand({"/usr/libexec/vorn-helper/periodic", "daily", "weekly", "monthly"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "/etc/cron.daily/10-first:\ndaily one\n/etc/cron.daily/20-second:\ndaily two\n"
            "/etc/cron.weekly/10-first:\nweekly one\n/etc/cron.monthly/10-first:\nmonthly one\n");
  // run-parts names a script on the stream it first writes to.
  EXPECT_EQ(outcome.err, "/etc/cron.weekly/20-second:\nweekly problem\n");
  EXPECT_EQ(readFile(kLog),
            "daily first\ndaily second\nweekly first\nweekly second\nmonthly first\nmonthly second\n");
}

TEST(Periodic, AFailureIsReportedAndTheRestStillRuns) {
  placeScripts("daily", "exit 3");
  placeScripts("weekly", "true");
  placeScripts("monthly", "exit 4");
  const auto outcome = runCommand({"/usr/libexec/vorn-helper/periodic", "monthly", "weekly", "daily"});
  // run-parts answers 1 for any failed script; the first failure's status is the run's.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "run-parts: /etc/cron.monthly/20-second exited with return code 4\n"
            "run-parts: /etc/cron.daily/20-second exited with return code 3\n");
  EXPECT_EQ(readFile(kLog),
            "monthly first\nmonthly second\nweekly first\nweekly second\ndaily first\ndaily second\n");
}

TEST(Periodic, APeriodWithNoDirectoryHasNothingToRun) {
  placeScripts("daily", "true");
  removeAll("/etc/cron.weekly");
  removeAll("/etc/cron.monthly");
  const auto outcome = runCommand({"/usr/libexec/vorn-helper/periodic", "monthly", "daily", "weekly"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "/etc/cron.daily/10-first:\ndaily one\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(readFile(kLog), "daily first\ndaily second\n");

  // A directory that is there but cannot be read is still reported.
  writeFile("/etc/cron.weekly", "not a directory\n", 0644);
  const auto unreadable = runCommand({"/usr/libexec/vorn-helper/periodic", "weekly"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "run-parts: failed to open directory /etc/cron.weekly: Not a directory\n");
}

TEST(Periodic, TheScriptsGetCronsPathFromTheRoot) {
  placeScripts("daily", "echo \"$PATH\"; pwd");
  const auto outcome = runCommand({"/usr/bin/env", "-i", "/usr/libexec/vorn-helper/periodic", "daily"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "/etc/cron.daily/10-first:\ndaily one\n/etc/cron.daily/20-second:\n"
            "/usr/local/sbin:/usr/local/bin:/sbin:/bin:/usr/sbin:/usr/bin\n/\n");
}

TEST(Periodic, WhatCannotBeStartedOrReachedIsNamed) {
  const struct {
    const char* desc;
    void (*setUp)();
    std::string out, err, log;
  } cases[] = {
      // The machine claims to be run by systemd, but its manager is not on the bus: the bus's
      // answer comes from starting systemd's own activation file, whose program is /bin/false.
      {"systemd's manager not on the bus", [] { makeDirectories("/run/systemd/system"); },
       "/etc/cron.daily/10-first:\ndaily one\n",
       "periodic: systemd: Launch helper exited with unknown return code 1\n", "daily first\ndaily second\n"},
      {"run-parts missing", [] { removeAll("/bin/run-parts"); }, "",
       "periodic: /bin/run-parts: No such file or directory\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // Each case starts without systemd; run-parts, once gone, stays gone.
    placeScripts("daily", "true");
    removeAll(kLog);
    removeAll("/run/systemd/system");
    c.setUp();
    const auto outcome = runCommand({"/usr/libexec/vorn-helper/periodic", "daily"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(lexists(kLog) ? readFile(kLog) : "", c.log);
  }
}

struct RefusalCase {
  const char* desc;
  std::vector<std::string> argv;
  std::string err;
};

TEST(Periodic, EveryNameIsCheckedBeforeAnythingRuns) {
  placeScripts("daily", "true");
  placeScripts("weekly", "true");
  const RefusalCase cases[] = {
      {"an unknown name after known ones", {"/usr/libexec/vorn-helper/periodic", "daily", "weekly", "hourly"},
       "periodic: unknown period: hourly\n"},
      {"the first unknown name is named", {"/usr/libexec/vorn-helper/periodic", "Daily", "yearly"},
       "periodic: unknown period: Daily\n"},
      {"a path is no period", {"/usr/libexec/vorn-helper/periodic", "daily", "../cron.daily"},
       "periodic: unknown period: ../cron.daily\n"},
      {"an empty name", {"/usr/libexec/vorn-helper/periodic", "daily", ""}, "periodic: unknown period: \n"},
      {"no name at all", {"/usr/libexec/vorn-helper/periodic"}, "usage: periodic daily|weekly|monthly...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const auto outcome = runCommand(c.argv);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(lexists(kLog));
  }
}

}  // namespace
}  // namespace vorn::test
