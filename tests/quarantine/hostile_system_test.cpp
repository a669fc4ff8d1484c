// Hostile requests over the real bus: links on the way to an item, a link swapped in while the
// run is under way, odd paths and very large requests. Nothing outside the allowed subtrees may
// ever be touched.

#include <gtest/gtest.h>

#include <string>

#include "fs.h"
#include "quarantine_call.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

using namespace std::string_literals;

// Sends quarantine requests over the bus that try to reach outside the allowed /Library subtrees,
// and checks each path's failure text, what moved and which jobs were booted out. SetUp plants a
// secret file under /srv/outside. TearDown checks after every test that the secret's content and
// the directory's single name are unchanged, so any escape fails the test even when the reply
// looks right. Each test builds a Request, sends it with quarantine and compares the reply against
// an Expected with expectQuarantined.
const std::string kCache = "/Library/Caches/com.example.app";
const std::string kSecret = "/srv/outside/passwd";

class HostileRequest : public ::testing::Test {
 protected:
  // launchctl and a codesign with no listed teams are installed before each test, and the secret
  // is written with mode 0600.
  void SetUp() override {
    installLaunchctl();
    installCodesign({});
    writeFile(kSecret, "secret", 0600);
  }
  // Runs after failing tests too, so an escape is caught even when an earlier expectation already
  // failed.
  void TearDown() override {
    EXPECT_EQ(readFile(kSecret), "secret");
    EXPECT_EQ(listNames("/srv/outside"), std::vector<std::string>{"passwd"});
  }
};

TEST_F(HostileRequest, ALinkAboveTheItemMakesItsMoveFail) {
  makeDirectories("/Library/Caches");
  // The cache path itself is a link to the outside directory, so kCache + "/passwd" would reach
  // the secret if the link were followed.
  ASSERT_EQ(::symlink("/srv/outside", kCache.c_str()), 0);
  makeDirectories("/srv/jobs");
  writeFile("/srv/jobs/com.example.app.plist", jobPlist("a", "/a"));
  // LaunchDaemons is a link as well. The job reached through it is still booted out, but its move
  // fails with the ELOOP message, so a link on the way is refused rather than resolved.
  ASSERT_EQ(::symlink("/srv/jobs", "/Library/LaunchDaemons"), 0);
  const std::string job = "/Library/LaunchDaemons/com.example.app.plist";
  Request request;
  request.paths = {kCache + "/passwd", job};
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.failed = {{kCache + "/passwd", "Too many levels of symbolic links"},
                                {job, "Too many levels of symbolic links"}},
                     .bootout = {job + ": ok"}});
  // The job file behind the link stays in place: bootout ran but the move did not.
  EXPECT_TRUE(lexists("/srv/jobs/com.example.app.plist"));
}

TEST_F(HostileRequest, ALinkSwappedInDuringTheChecksMakesTheMoveFail) {
  // The job's directory is replaced by a link to the outside while the run reads the program's
  // team in its second pass, after the path has passed every test but the move itself.
  const std::string jobs = "/Library/LaunchAgents/com.example.app";
  const std::string job = jobs + "/agent.plist";
  writeFile(job, jobPlist("com.example.app.agent", "/opt/example/agent"));
  writeFile("/srv/outside-jobs/agent.plist", jobPlist("com.example.app.agent", "/opt/example/agent"));
  // The codesign script swaps the directory only on the call for the agent's program, only after
  // the quarantine root exists and only while jobs is not yet a link. It therefore fires once,
  // after the run has made its area.
  installCodesign({{"/Applications/Example App.app", "TEAM1"}, {"/opt/example/agent", "TEAM1"}},
                  "if [ \"$3\" = /opt/example/agent ] && [ -d '" + kQuarantineRoot + "' ] && [ ! -L '" + jobs +
                      "' ]; then mv '" + jobs + "' /srv/moved-aside && ln -s /srv/outside-jobs '" + jobs + "'; fi");
  Request request;
  request.paths = {job};
  // Asking for the job's team to be verified is what leads to the codesign call, and so to the
  // swap.
  request.verifyTeamPaths = {job};
  auto reply = quarantine(request);
  expectQuarantined(reply, request,
                    {.failed = {{job, "Too many levels of symbolic links"}}, .bootout = {job + ": ok"}});
  // Without this check, the test could pass even when the swap never happened.
  EXPECT_TRUE(isSymlink(jobs)) << "the swap took place";
  EXPECT_EQ(readFile("/srv/outside-jobs/agent.plist"),
            jobPlist("com.example.app.agent", "/opt/example/agent"));
}

TEST_F(HostileRequest, OddPathsAreRefusedByPlace) {
  writeFile(kCache + "/data", "data");
  // Every path below must fail with this same place refusal, even those that would normalise to a
  // real file in the cache.
  const std::string refused = "不在允许的 /Library 子树";
  Request request;
  // Covers dot-dot escapes, dot segments, trailing and doubled slashes, embedded NULs that would
  // cut a C string short, line feeds, an outside path, a relative path and the empty string. The s
  // literals keep the NULs inside the std::string.
  request.paths = {
      kCache + "/../../../srv/outside/passwd",
      kCache + "/./data",
      kCache + "/",
      kCache + "//data",
      kCache + "/data\0/../../../../srv/outside/passwd"s,
      kCache + "\0"s,
      kCache + "/data\n",
      kCache + "\n/data",
      "/srv/outside/passwd",
      "srv/outside/passwd",
      "",
  };
  auto reply = quarantine(request);
  Expected expected;
  for (const auto& path : request.paths) expected.failed.push_back({path, refused});
  expectQuarantined(reply, request, expected);
  // The real file reached through the odd spellings is untouched.
  EXPECT_EQ(readFile(kCache + "/data"), "data");
  EXPECT_NE(reply.text.find(R"(com.example.app/data\u0000/../)"), std::string::npos) << "NUL escaped in the reply";
}

TEST_F(HostileRequest, PathsOfTenThousandCharacters) {
  // The cache prefix is 31 characters, so one slash plus 9968 a's make one name and exactly 10000
  // characters.
  const std::string longName = kCache + "/" + std::string(10000 - kCache.size() - 1, 'a');
  std::string manySegments = kCache;
  while (manySegments.size() < 9998) manySegments += "/a";
  manySegments.resize(10000, 'b');
  // "/srv/" is 5 characters, so 9995 c's bring the total to 10000.
  const std::string outside = "/srv/" + std::string(9995, 'c');
  ASSERT_EQ(longName.size(), 10000u);
  ASSERT_EQ(manySegments.size(), 10000u);
  ASSERT_EQ(outside.size(), 10000u);
  Request request;
  request.paths = {longName, manySegments, outside};
  auto reply = quarantine(request);
  // Both long inside paths pass the place check and fail only because nothing exists there; the
  // outside one is refused by place.
  expectQuarantined(reply, request,
                    {.failed = {{longName, "已不存在或无法读取"},
                                {manySegments, "已不存在或无法读取"},
                                {outside, "不在允许的 /Library 子树"}}});
}

TEST_F(HostileRequest, TheMostPathsOneRequestMayName) {
  // Every fourth is a file that moves, then a missing one, one outside, one of another app.
  Request request;
  Expected expected;
  // There are 4096 paths, and i % 4 picks one of four kinds. Remainder 0 is a real cache file that
  // moves, 1 is a missing cache file, 2 is a path outside /Library, and 3 is a cache path of
  // another bundle id.
  for (int i = 0; i < 4096; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        request.paths.push_back(kCache + "/f" + n);
        writeFile(request.paths.back(), n);
        expected.moved.push_back(request.paths.back());
        break;
      case 1:
        request.paths.push_back(kCache + "/missing" + n);
        expected.failed.push_back({request.paths.back(), "已不存在或无法读取"});
        break;
      case 2:
        request.paths.push_back("/srv/outside/passwd" + n);
        expected.failed.push_back({request.paths.back(), "不在允许的 /Library 子树"});
        break;
      case 3:
        request.paths.push_back("/Library/Caches/org.other.tool/" + n);
        expected.failed.push_back({request.paths.back(), "路径与 App 名称/bundle id 不匹配"});
        break;
    }
  }
  auto reply = quarantine(request);
  expectQuarantined(reply, request, expected);
  EXPECT_EQ(listNames(kCache).size(), 0u);
  // 4096 / 4 = 1024 files moved, plus manifest.json, which a run's quarantine directory holds.
  EXPECT_EQ(listNames(reply.quarantine).size(), 1025u);
}

// `request` with an unknown member "pad" in front, padded to exactly `size` bytes.
std::string paddedTo(const Request& request, std::size_t size) {
  // Yields {"pad":"ppp…", followed by the request's own members. substr(1) drops the payload's
  // opening brace, so the result stays a single JSON object.
  const std::string head = R"({"pad":")";
  const std::string tail = "\"," + request.payload().substr(1);
  // The run of p's fills exactly size minus head and tail. size must be at least their sum, or the
  // unsigned subtraction wraps.
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

TEST_F(HostileRequest, RequestsBeyondTheLimitsAreInvalidAndChangeNothing) {
  constexpr std::size_t kMiB = 1024 * 1024;
  Request many;
  // 4097 is one more than the 4096 paths that TheMostPathsOneRequestMayName shows being accepted.
  for (int i = 0; i < 4097; ++i) {
    many.paths.push_back(kCache + "/f" + std::to_string(i));
    writeFile(many.paths.back(), "data");
  }
  Request one;
  one.paths = {many.paths.front()};
  const std::pair<const char*, std::string> cases[] = {
      {"4,097 paths", many.payload()},
      {"4,097 paths, every one the same", [] {
         Request same;
         same.paths.assign(4097, kCache + "/f0");
         return same.payload();
       }()},
      {"a valid request padded to 1 MiB and one byte", paddedTo(one, kMiB + 1)},
      {"a payload of 30 MiB", paddedTo(one, 30 * kMiB)},
  };
  const std::string before = snapshot("/Library");
  for (const auto& [desc, payload] : cases) {
    // Each case must give the fixed invalid-payload reply, leave /Library as it was and create no
    // quarantine area.
    EXPECT_EQ(quarantine(payload).text, failureReply("invalid payload")) << desc;
    EXPECT_EQ(snapshot("/Library"), before) << desc;
    EXPECT_TRUE(noQuarantineArea()) << desc;
  }
  // No refused payload led to any launchctl call.
  EXPECT_EQ(launchctlLog(), "");

  // At the limit the payload is read.
  const std::string exact = paddedTo(one, kMiB);
  ASSERT_EQ(exact.size(), kMiB);
  auto reply = quarantine(exact);
  // The unknown pad member is ignored, and the one named path moves.
  expectQuarantined(reply, one, {.moved = {one.paths.front()}});
}

}  // namespace
}  // namespace vorn::test
