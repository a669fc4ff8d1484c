// What a call leaves in the store stays bounded: the names a request gives are bounded as it
// arrives, and a user other than root holds at most 1,000 quarantines and 64 MiB of manifests.

#include <gtest/gtest.h>

#include <string>

#include "fs.h"
#include "other_user.h"
#include "quarantine_call.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

const std::string kStoreFull = "该用户的隔离区已达上限";
const std::string kLaunchctlLog = "/run/launchctl.log";  // where the stand-in records its runs
const std::string kJob = "/Library/LaunchDaemons/com.example.app.helper.plist";

// A request whose one path is a job file of the application: a run that goes ahead boots it out.
Request jobRequest() {
  Request request;
  request.paths = {kJob};
  return request;
}

// Writes `count` small quarantines made by `creator` (none: manifests of an older version), named
// after `prefix`.
void storeQuarantines(const std::string& prefix, int count, std::optional<std::uint32_t> creator) {
  for (int i = 0; i < count; ++i) {
    StoredQuarantine{.name = prefix + std::to_string(i), .createdBy = creator}.write();
  }
}

class StoreQuota : public ::testing::Test {
 protected:
  void SetUp() override {
    writePolkitRules(polkitRule("ai.vorn.helper.quarantine", "YES") +
                     polkitRule("ai.vorn.helper.delete-quarantine", "YES"));
    installLaunchctl();
    installCodesign({});
    writeFile(kJob, jobPlist("com.example.app.helper", "/Applications/Example App.app/helper"), 0644);
  }

  // Asks, as the other user, for a run that would boot out and move the job file; checks that it
  // is refused with nothing done: no bootout, no new quarantine, the job file in place.
  void expectRefused() {
    const std::string before = snapshot(kQuarantineRoot);
    EXPECT_EQ(callAsOtherUser("quarantineSystemLeftovers", jobRequest().payload()), "ok " + failureReply(kStoreFull));
    EXPECT_EQ(launchctlLog(), "");
    EXPECT_EQ(snapshot(kQuarantineRoot), before);
    EXPECT_TRUE(lexists(kJob));
  }

  // Asks the same and checks that it ran, recording the other user as the creator.
  void expectRun() {
    const std::string reply = callAsOtherUser("quarantineSystemLeftovers", jobRequest().payload());
    ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply;
    const Json json = Json::parse(reply.substr(3));
    ASSERT_EQ(json.value("moved", Json::array()).size(), 1u) << reply;
    const Json manifest = Json::parse(readFile(json.value("quarantine", "") + "/manifest.json"));
    EXPECT_EQ(manifest.value("createdBy", -1), static_cast<int>(kOtherUid));
    EXPECT_EQ(launchctlLog(), "bootout system " + kJob + "\n");
  }
};

TEST_F(StoreQuota, AUserHoldsAtMostAThousandQuarantines) {
  storeQuarantines("1-MINE", 999, kOtherUid);
  // Quarantines of root, of another user and of an older version (root's) count for nobody else.
  storeQuarantines("2-ROOTS", 5, 0);
  storeQuarantines("3-OTHERS", 5, 1000);
  storeQuarantines("4-OLDER", 5, std::nullopt);
  expectRun();  // the thousandth
  writeFile(kJob, jobPlist("com.example.app.helper", "/Applications/Example App.app/helper"), 0644);
  removeAll(kLaunchctlLog);
  expectRefused();

  // Root is not bounded, and what root makes is root's.
  auto reply = quarantine(jobRequest());
  ASSERT_FALSE(reply.quarantine.empty()) << reply.text;
  EXPECT_EQ(Json::parse(readFile(reply.quarantine + "/manifest.json")).value("createdBy", -1), 0);
  writeFile(kJob, jobPlist("com.example.app.helper", "/Applications/Example App.app/helper"), 0644);
  removeAll(kLaunchctlLog);

  // A deletion gives the room back.
  const std::string mine = StoredQuarantine{.name = "1-MINE0"}.directory();
  EXPECT_EQ(callAsOtherUser("deleteQuarantine", directoryPayload(mine)), "ok " + deleteReply(true));
  expectRun();
}

TEST_F(StoreQuota, AUserHoldsAtMost64MiBOfManifests) {
  // One manifest of 64 MiB, as an older version might have left it with a long name.
  StoredQuarantine large{.name = "1-LARGE", .createdBy = kOtherUid};
  large.appName = std::string(64 * 1024 * 1024, 'n');
  large.write();
  expectRefused();

  // A restore that empties the quarantine removes it, and gives the room back.
  EXPECT_EQ(callAsOtherUser("restoreQuarantine", directoryPayload(large.directory())),
            "ok " + restoreReply({}, {}));
  EXPECT_FALSE(lexists(large.directory()));
  expectRun();
}

struct IntakeCase {
  const char* desc;
  std::string bundleId;
  std::string appName;
  bool accepted;
};

// The names every manifest and listing record keeps are bounded as the request arrives; a request
// past the bound is refused like any malformed one, and nothing is made.
TEST(StoreIntake, NamesAreBoundedAsTheRequestArrives) {
  installLaunchctl();
  installCodesign({});
  const std::string at(1024, 'a');
  const std::string past(1025, 'a');
  const IntakeCase cases[] = {
      {"bundleId at the bound", at, "Example App", true},
      {"bundleId one byte past it", past, "Example App", false},
      {"appName at the bound", "com.example.app", at, true},
      {"appName one byte past it", "com.example.app", past, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    removeAll(kVornDir);
    Request request;
    request.paths = {"/etc/hosts"};
    request.bundleId = c.bundleId;
    request.appName = c.appName;
    auto reply = quarantine(request);
    if (c.accepted) {
      expectQuarantined(reply, request, {.failed = {{"/etc/hosts", "不在允许的 /Library 子树"}}});
    } else {
      EXPECT_EQ(reply.text, failureReply("invalid payload"));
      EXPECT_TRUE(noQuarantineArea());
    }
  }
}

}  // namespace
}  // namespace vorn::test
