// The quarantining run over the real bus: requests, bootouts, moves, the manifest and the reply.

#include <gtest/gtest.h>

#include <string>

#include "fs.h"
#include "quarantine_call.h"

namespace vorn::test {
namespace {

// Both this cache path and the job files below lie under /Library and name the application, so the
// runs accept them.
const std::string kCache = "/Library/Caches/com.example.app";
// A file under LaunchDaemons; its bootout goes to the system domain.
const std::string kDaemonJob = "/Library/LaunchDaemons/com.example.app.helper.plist";
// A file under LaunchAgents; its bootout goes to gui/<uid> of the request.
const std::string kAgentJob = "/Library/LaunchAgents/com.example.app.agent.plist";
// The program the daemon job runs; moving it must keep its 0755 mode.
const std::string kHelper = "/Library/PrivilegedHelperTools/com.example.app.helper";

// Each test starts with launchctl and codesign installed, codesign knowing no teams, and both logs
// empty.
class QuarantineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    installLaunchctl();
    installCodesign({});
  }
};

// Malformed payloads must be refused before anything is created or any tool runs, not even
// /Library.
TEST_F(QuarantineRun, InvalidPayloadsChangeNothing) {
  // Cases cover uids outside the unsigned 32-bit range or not whole, nulls inside paths, and
  // fields of the wrong type.
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "paths"},
      {"empty", ""},
      {"an array", "[]"},
      {"uid missing", R"({"paths":["/Library/Caches/com.example.app"],"bundleId":"","appName":"Example",)"
                      R"("appPath":"/A.app","verifyTeamPaths":["/Library/LaunchDaemons/x.plist"]})"},
      {"verifyTeamPaths missing", R"({"paths":["/Library/Caches/com.example.app"],"bundleId":"","appName":"E",)"
                                  R"("appPath":"/A.app","uid":0})"},
      {"uid -1", R"({"paths":["/a"],"bundleId":"","appName":"","appPath":"","uid":-1,"verifyTeamPaths":[]})"},
      {"uid 4294967296",
       R"({"paths":["/a"],"bundleId":"","appName":"","appPath":"","uid":4294967296,"verifyTeamPaths":[]})"},
      {"uid 1.5", R"({"paths":["/a"],"bundleId":"","appName":"","appPath":"","uid":1.5,"verifyTeamPaths":[]})"},
      {"null in paths",
       R"({"paths":["/a",null],"bundleId":"","appName":"","appPath":"","uid":1,"verifyTeamPaths":[]})"},
      {"bundleId null", R"({"paths":["/a"],"bundleId":null,"appName":"","appPath":"","uid":1,"verifyTeamPaths":[]})"},
      {"appName a number", R"({"paths":["/a"],"bundleId":"","appName":7,"appPath":"","uid":1,"verifyTeamPaths":[]})"},
  };
  for (const auto& [desc, payload] : cases) {
    EXPECT_EQ(quarantine(payload).text, failureReply("invalid payload")) << desc;
  }
  // No quarantine area exists, so refusal happens before any directory is made.
  EXPECT_TRUE(noQuarantineArea());
  EXPECT_FALSE(lexists("/Library"));
  EXPECT_EQ(codesignLog(), "");
  EXPECT_EQ(launchctlLog(), "");
}

// An empty paths list is refused even though verifyTeamPaths is non-empty, and before any
// signature is read.
TEST_F(QuarantineRun, EmptyPathsIsAnErrorBeforeAnyCheck) {
  Request request;
  request.verifyTeamPaths = {kDaemonJob};
  EXPECT_EQ(quarantine(request).text, failureReply("paths is empty"));
  EXPECT_TRUE(noQuarantineArea());
  EXPECT_EQ(codesignLog(), "") << "no team is read for an empty request";
}

// Even when every path is refused, the run creates its quarantine. The missing directories on the
// way to it are made with mode 0755.
TEST_F(QuarantineRun, AllRefusedStillMakesAQuarantineAndTheDirectoriesOnTheWay) {
  ASSERT_FALSE(lexists("/Library"));
  Request request;
  // A relative path, a path outside /Library, a path not matching the application, and
  // /Library/Caches itself.
  request.paths = {"Library/Caches/com.example.app", "/etc/passwd", "/Library/Caches/other", "/Library/Caches"};
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.failed = {{"Library/Caches/com.example.app", "不在允许的 /Library 子树"},
                                {"/etc/passwd", "不在允许的 /Library 子树"},
                                {"/Library/Caches/other", "路径与 App 名称/bundle id 不匹配"},
                                {"/Library/Caches", "不在允许的 /Library 子树"}}});
  EXPECT_EQ(modeOf("/Library"), 0755);
  EXPECT_EQ(modeOf("/Library/Application Support"), 0755);
  EXPECT_EQ(listNames(reply.quarantine), std::vector<std::string>{"manifest.json"});
  // The refused system file stays where it is.
  EXPECT_TRUE(lexists("/etc/passwd"));
}

// Job files are booted out before they are moved. The log shows the daemon in the system domain
// and the agent in gui/501, the request's default uid.
TEST_F(QuarantineRun, JobsAreBootedOutInTheirDomainAndEverythingMoved) {
  writeFile(kDaemonJob, jobPlist("com.example.app.helper", kHelper));
  writeFile(kAgentJob, jobPlist("com.example.app.agent", "/usr/bin/true"));
  writeFile(kHelper, "helper", 0755);
  writeFile(kCache + "/data/cache.db", "cache");
  writeFile("/Library/Logs/Example App.log", "log");
  Request request;
  request.paths = {kDaemonJob, kAgentJob, kHelper, kCache, "/Library/Logs/Example App.log"};
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.moved = request.paths, .bootout = {kDaemonJob + ": ok", kAgentJob + ": ok"}});
  EXPECT_EQ(launchctlLog(), "bootout system " + kDaemonJob + "\nbootout gui/501 " + kAgentJob + "\n");
  EXPECT_EQ(codesignLog(), "") << "no listed job, so no team is read";
  EXPECT_EQ(readFile(destinationOf(reply, kCache) + "/data/cache.db"), "cache");
  // Modes survive the move.
  EXPECT_EQ(modeOf(destinationOf(reply, kHelper)), 0755) << "moved items keep their modes";
}

// The largest 32-bit uid reaches the domain name as written, with no sign change or truncation.
TEST_F(QuarantineRun, AgentDomainCarriesTheWholeUid) {
  writeFile(kAgentJob, jobPlist("com.example.app.agent", "/usr/bin/true"));
  Request request;
  request.paths = {kAgentJob};
  request.uid = 4294967295u;
  auto reply = quarantine(request);
  expectQuarantined(reply, request, {.moved = {kAgentJob}, .bootout = {kAgentJob + ": ok"}});
  EXPECT_EQ(launchctlLog(), "bootout gui/4294967295 " + kAgentJob + "\n");
}

// Whatever launchctl prints or returns is only recorded; every job file is still moved.
TEST_F(QuarantineRun, WhatLaunchctlAnswersIsRecordedAndChangesNothing) {
  const std::string second = "/Library/LaunchDaemons/com.example.app.second.plist";
  writeFile(kDaemonJob, jobPlist("a", "/a"));
  writeFile(second, jobPlist("b", "/b"));
  Request request;
  request.paths = {kDaemonJob, second};

  // The script prints blank lines and a padded message, then exits 3. The recorded result is that
  // message with its padding trimmed and the blank lines dropped.
  installLaunchctl("echo; echo '  Boot-out failed: 3: No such process  '; echo; exit 3");
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.moved = request.paths,
                     .bootout = {kDaemonJob + ": Boot-out failed: 3: No such process",
                                 second + ": Boot-out failed: 3: No such process"}});

  // A silent nonzero exit is recorded as "exit <code>". Output that is not valid text with exit 0
  // still counts as ok.
  for (const auto& [body, result] : std::initializer_list<std::pair<std::string, std::string>>{
           {"exit 5", "exit 5"}, {"printf '\\377'; exit 0", "ok"}}) {
    SCOPED_TRACE(body);
    writeFile(kDaemonJob, jobPlist("a", "/a"));
    installLaunchctl(body);
    Request one;
    one.paths = {kDaemonJob};
    expectQuarantined(quarantine(one), one, {.moved = {kDaemonJob}, .bootout = {kDaemonJob + ": " + result}});
  }

  writeFile(kDaemonJob, jobPlist("a", "/a"));
  // Without launchctl, the failure to start it is recorded with the system's text, and the job
  // file is still moved.
  removeAll("/usr/bin/launchctl");
  Request one;
  one.paths = {kDaemonJob};
  expectQuarantined(quarantine(one), one,
                    {.moved = {kDaemonJob}, .bootout = {kDaemonJob + ": failed: No such file or directory"}});
}

// Each listing of a path gets its own bootout, but the path is moved only once. The refused
// /etc/hosts is recorded as a single failure.
TEST_F(QuarantineRun, APathListedTwiceIsBootedOutTwiceAndMovedOnce) {
  writeFile(kDaemonJob, jobPlist("a", "/a"));
  Request request;
  request.paths = {kDaemonJob, "/etc/hosts", kDaemonJob, "/etc/hosts"};
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.moved = {kDaemonJob},
                     .failed = {{"/etc/hosts", "不在允许的 /Library 子树"}},
                     .bootout = {kDaemonJob + ": ok", kDaemonJob + ": ok"}});
  EXPECT_EQ(launchctlLog(), "bootout system " + kDaemonJob + "\nbootout system " + kDaemonJob + "\n");
}

// A job file that is a symbolic link, and one that no longer exists, are still booted out by their
// path's domain, but neither is moved. The link and its target stay as they were.
TEST_F(QuarantineRun, LinkedOrVanishedJobsAreBootedOutButNotMoved) {
  const std::string missing = "/Library/LaunchAgents/com.example.app.gone.plist";
  writeFile("/opt/jobs/real.plist", jobPlist("a", "/a"));
  makeDirectories("/Library/LaunchDaemons");
  ASSERT_EQ(::symlink("/opt/jobs/real.plist", kDaemonJob.c_str()), 0);
  Request request;
  request.paths = {kDaemonJob, missing};
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.failed = {{kDaemonJob, "是符号链接"}, {missing, "已不存在或无法读取"}},
                     .bootout = {kDaemonJob + ": ok", missing + ": ok"}});
  EXPECT_EQ(launchctlLog(), "bootout system " + kDaemonJob + "\nbootout gui/501 " + missing + "\n");
  EXPECT_TRUE(isSymlink(kDaemonJob));
  EXPECT_EQ(readFile("/opt/jobs/real.plist"), jobPlist("a", "/a"));
}

// Only jobs in both paths and verifyTeamPaths are checked against the application's team. "team1"
// fails against "TEAM1", so the comparison is case-sensitive. An updater label and a job with no
// program are refused without a signature read, while the unlisted job moves unchecked.
TEST_F(QuarantineRun, ListedJobsNeedTheApplicationsTeam) {
  const std::string sameTeam = "/Library/LaunchDaemons/com.example.app.same.plist";
  const std::string otherTeam = "/Library/LaunchDaemons/com.example.app.other.plist";
  const std::string updater = "/Library/LaunchAgents/com.example.app.update.plist";
  const std::string unlisted = "/Library/LaunchDaemons/com.example.app.unlisted.plist";
  const std::string noProgram = "/Library/LaunchDaemons/com.example.app.noprogram.plist";
  writeFile(sameTeam, jobPlist("com.example.app.same", "/opt/example/same"));
  writeFile(otherTeam, jobPlist("com.example.app.other", "/opt/example/other"));
  writeFile(updater, jobPlist("com.google.keystone.agent", "/opt/example/update"));
  writeFile(unlisted, jobPlist("com.example.app.unlisted", "/opt/example/other"));
  writeFile(noProgram, "<plist version=\"1.0\"><dict><key>Label</key><string>x</string></dict></plist>");
  installCodesign({{"/Applications/Example App.app", "TEAM1"},
                   {"/opt/example/same", "TEAM1"},
                   {"/opt/example/other", "team1"}});
  Request request;
  request.paths = {sameTeam, otherTeam, updater, unlisted, noProgram};
  // The last entry is not in paths, so it is never checked and never reported.
  request.verifyTeamPaths = {sameTeam, otherTeam, updater, noProgram, "/Library/LaunchDaemons/not-requested.plist"};
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.moved = {sameTeam, unlisted},
                     .failed = {{otherTeam, "签名 Team ID 不匹配"},
                                {updater, "共享更新器，不自动隔离"},
                                {noProgram, "缺少程序路径"}},
                     .bootout = {sameTeam + ": ok", unlisted + ": ok"}});
  // The application once, then each listed job's program in each pass.
  EXPECT_EQ(codesignLog(),
            "-d --verbose=4 /Applications/Example App.app\n"
            "-d --verbose=4 /opt/example/same\n-d --verbose=4 /opt/example/other\n"
            "-d --verbose=4 /opt/example/same\n-d --verbose=4 /opt/example/other\n");
  // Refused jobs are not booted out; only the two that move are.
  EXPECT_EQ(launchctlLog(), "bootout system " + sameTeam + "\nbootout system " + unlisted + "\n");
  EXPECT_TRUE(lexists(otherTeam) && lexists(updater) && lexists(noProgram));
}

// When codesign has no team for the application, every listed job is refused. Unlisted jobs and
// other paths still move, and no job program is read.
TEST_F(QuarantineRun, WithoutTheApplicationsTeamListedJobsStay) {
  const std::string listed = "/Library/LaunchDaemons/com.example.app.listed.plist";
  writeFile(listed, jobPlist("com.example.app.listed", "/opt/example/same"));
  writeFile(kDaemonJob, jobPlist("com.example.app.helper", "/opt/example/same"));
  writeFile(kCache + "/x", "x");
  installCodesign({{"/opt/example/same", "TEAM1"}});
  Request request;
  request.paths = {listed, kDaemonJob, kCache};
  request.verifyTeamPaths = {listed};
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.moved = {kDaemonJob, kCache},
                     .failed = {{listed, "无法读取 App 签名"}},
                     .bootout = {kDaemonJob + ": ok"}});
  // Only the application's signature is read; with no team known for it, no job program is
  // checked.
  EXPECT_EQ(codesignLog(), "-d --verbose=4 /Applications/Example App.app\n");
  EXPECT_EQ(launchctlLog(), "bootout system " + kDaemonJob + "\n");
}

// Two items with the same file name get distinct destinations, each keeping its own content.
TEST_F(QuarantineRun, ItemsWithTheSameNameAreStoredSideBySide) {
  const std::string first = "/Library/Application Support/Example App/A/Info.plist";
  const std::string second = "/Library/Application Support/Example App/B/Info.plist";
  writeFile(first, "first");
  writeFile(second, "second");
  Request request;
  request.paths = {first, second};
  auto reply = quarantine(request);
  expectQuarantined(reply, request, {.moved = {first, second}});
  EXPECT_NE(destinationOf(reply, first), destinationOf(reply, second));
  EXPECT_EQ(readFile(destinationOf(reply, first)), "first");
  EXPECT_EQ(readFile(destinationOf(reply, second)), "second");
}

// One move failing does not stop the rest. The failure carries the system's text and the item
// stays in place.
TEST_F(QuarantineRun, AFailedMoveLeavesTheOthersToBeMoved) {
  // 250 bytes are a valid name, but not once the 37 of the fresh prefix are added.
  const std::string longName = kCache + "/" + std::string(250, 'n');
  writeFile(longName, "long");
  writeFile(kCache + "-2/x", "x");
  Request request;
  request.paths = {longName, kCache + "-2"};
  auto reply = quarantine(request);
  expectQuarantined(reply, request, {.moved = {kCache + "-2"}, .failed = {{longName, "File name too long"}}});
  EXPECT_EQ(readFile(longName), "long");
}

// A file where the store directory should be makes directory creation fail. The bootouts have
// already run by then, and the job file is not moved.
TEST_F(QuarantineRun, DirectoryCreationFailureAfterTheBootouts) {
  writeFile(kVornDir, "a file in the way");
  writeFile(kDaemonJob, jobPlist("a", "/a"));
  Request request;
  request.paths = {kDaemonJob};
  EXPECT_EQ(quarantine(request).text, failureReply("无法创建隔离目录：Not a directory"));
  EXPECT_EQ(launchctlLog(), "bootout system " + kDaemonJob + "\n");
  EXPECT_TRUE(lexists(kDaemonJob));
}

// Directories that already exist keep their modes, here 0711 and 0700. Each run makes its own
// quarantine, so two runs leave two entries in the root.
TEST_F(QuarantineRun, ExistingDirectoriesKeepTheirModesAndRunsDoNotShare) {
  makeDirectories(kQuarantineRoot, 0700);
  makeDirectories("/Library", 0755);
  ::chmod("/Library/Application Support", 0711);
  ::chmod(kVornDir.c_str(), 0700);
  Request request;
  request.paths = {"/etc/hosts"};
  auto first = quarantine(request);
  auto second = quarantine(request);
  expectQuarantined(first, request, {.failed = {{"/etc/hosts", "不在允许的 /Library 子树"}}});
  expectQuarantined(second, request, {.failed = {{"/etc/hosts", "不在允许的 /Library 子树"}}});
  EXPECT_NE(first.quarantine, second.quarantine);
  EXPECT_EQ(modeOf("/Library/Application Support"), 0711);
  EXPECT_EQ(listNames(kQuarantineRoot).size(), 2u);
}

}  // namespace
}  // namespace vorn::test
