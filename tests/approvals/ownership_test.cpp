// Approval files are root's word: root owns each, mode 0644, with the approving user in
// `approvedBy`; a user cannot replace another user's live approval (root's included), root can
// replace any, and an expired one is free to all. Files of the previous version, owned by their
// approver, count as that user's. Expired files of any owner are swept by their time alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "approval_plan.h"
#include "bus_client.h"
#include "fs.h"
#include "other_user.h"

namespace vorn::test {
namespace {

constexpr unsigned kRoot = 0;
constexpr unsigned kSecondUid = 4243;
const std::string kTaken = R"(ok {"ok":false,"error":"planId 已被其他用户使用"})";

void allowApprovals() {
  addUser("vornsecond", kSecondUid);
  writePolkitRules("polkit.addRule(function(action, subject) {\n"
                   "  if (action.id == \"ai.vorn.helper.approve\" &&\n"
                   "      (subject.user == \"nobody\" || subject.user == \"vornsecond\")) return polkit.Result.YES;\n"
                   "});\n");
}

// Registers `plan` as `uid` and answers "ok REPLY" (or the bus error), as the user calls do.
std::string registerAs(unsigned uid, const Plan& plan) {
  if (uid != kRoot) return callAsUser(uid, "registerApproval", plan.payload());
  BusClient root;
  auto outcome = root.perform("registerApproval", plan.payload());
  return (outcome.ok ? "ok " : outcome.errorName + " ") + outcome.text;
}

std::string accepted(const Plan& plan) { return R"(ok {"ok":true,"path":")" + plan.file() + R"("})"; }

// What stands at an approval file: its owner, mode and time.
struct Written {
  unsigned owner;
  int mode;
  std::int64_t modifiedAt;
};

Written writtenAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {~0u, -1, 0};
  return {st.st_uid, static_cast<int>(st.st_mode & 07777), st.st_mtim.tv_sec};
}

// Sets the time of the file at `path`, as only root can.
void setTime(const std::string& path, std::int64_t modifiedAt) {
  const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(modifiedAt), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The file `plan` leaves, as the registration of `approver` writes it.
void expectApprovedBy(const Plan& plan, unsigned approver) {
  const Written now = writtenAt(plan.file());
  EXPECT_EQ(now.owner, kRoot) << "only root can change an approval";
  EXPECT_EQ(now.mode, 0644);
  const auto text = nlohmann::json::parse(readFile(plan.file()), nullptr, false);
  ASSERT_TRUE(text.is_object());
  EXPECT_EQ(text.value("approvedBy", -1), static_cast<int>(approver));
  EXPECT_EQ(text.value("executor", ""), plan.executor);
  EXPECT_EQ(now.modifiedAt, text.value("expiresAt", std::int64_t{0})) << "the time tells when it expires";
}

struct ReplaceCase {
  const char* desc;
  unsigned first;
  unsigned second;
  bool expired;
  bool replaced;
};

TEST(ApprovalOwnership, AUserCannotReplaceAnotherUsersLiveApprovalAndRootReplacesAny) {
  allowApprovals();
  const ReplaceCase cases[] = {
      {"root, then a user", kRoot, kOtherUid, false, false},
      {"root's expired, then a user", kRoot, kOtherUid, true, true},
      {"a user, then another user", kOtherUid, kSecondUid, false, false},
      {"a user's expired, then another user", kOtherUid, kSecondUid, true, true},
      {"a user, then root", kOtherUid, kRoot, false, true},
      {"a user, then the same user", kSecondUid, kSecondUid, false, true},
      {"root, then root", kRoot, kRoot, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    removeAll("/Library");
    Plan first;
    first.planId = "shared";
    first.executor = "first";
    Plan second = first;
    second.executor = "second";
    second.paths = {{"/etc/shadow", "remove", {}, {}}};

    ASSERT_EQ(registerAs(c.first, first), accepted(first));
    expectApprovedBy(first, c.first);
    if (c.expired) setTime(first.file(), nowSeconds() - 1);
    const std::string before = readFile(first.file());

    if (c.replaced) {
      EXPECT_EQ(registerAs(c.second, second), accepted(second));
      expectApprovedBy(second, c.second);
    } else {
      EXPECT_EQ(registerAs(c.second, second), kTaken);
      EXPECT_EQ(readFile(first.file()), before) << "nothing is written";
      expectApprovedBy(first, c.first);
    }
    EXPECT_EQ(listNames(kApprovalsDir), std::vector<std::string>{"shared.json"}) << "no temporary file is left";
  }
}

// A file in the approvals directory with `content`, `owner` and modification time `modifiedAt`.
void plant(const std::string& name, const std::string& content, unsigned owner, std::int64_t modifiedAt) {
  const std::string path = kApprovalsDir + "/" + name;
  writeFile(path, content, 0644);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  setTime(path, modifiedAt);
}

// An approval expiring at `expiresAt`, as a file's content of the previous version.
std::string approvalUntil(std::int64_t expiresAt) {
  return R"({"schema":"vorn.execution_approval.v1","planId":"p","approvedAt":)" + std::to_string(expiresAt - 60) +
         R"(,"expiresAt":)" + std::to_string(expiresAt) + "}";
}

struct PreviousCase {
  const char* desc;
  unsigned owner;
  bool expired;
  unsigned caller;
  bool replaced;
};

// The previous version left each approval owned by its approver, who could then change it at
// will: it counts as that user's, its text unread, and is replaced by one of root's.
TEST(ApprovalOwnership, FilesOfThePreviousVersionAreTheirOwnersAndBecomeRoots) {
  allowApprovals();
  const PreviousCase cases[] = {
      {"a user's, then another user", kOtherUid, false, kSecondUid, false},
      {"a user's, then the same user", kOtherUid, false, kOtherUid, true},
      {"a user's expired, then another user", kOtherUid, true, kSecondUid, true},
      {"a user's, then root", kOtherUid, false, kRoot, true},
      {"root's without approvedBy, then a user", kRoot, false, kOtherUid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    removeAll("/Library");
    makeDirectories(kApprovalsDir);
    Plan plan;
    plan.planId = "old";
    const std::int64_t now = nowSeconds();
    if (c.owner == kRoot) {
      plant("old.json", approvalUntil(now + 300), kRoot, now + 300);
    } else {
      // Its owner could have made it huge, or written anything in it: neither counts.
      plant("old.json", R"({"approvedBy":)" + std::to_string(c.caller) + "}", c.owner, now);
      ASSERT_EQ(::truncate(plan.file().c_str(), 1LL << 30), 0);
      setTime(plan.file(), c.expired ? now - 1 : now + 300);
    }
    const Written before = writtenAt(plan.file());

    if (c.replaced) {
      EXPECT_EQ(registerAs(c.caller, plan), accepted(plan));
      expectApprovedBy(plan, c.caller);
    } else {
      EXPECT_EQ(registerAs(c.caller, plan), kTaken);
      const Written now = writtenAt(plan.file());
      EXPECT_EQ(now.owner, before.owner);
      EXPECT_EQ(now.modifiedAt, before.modifiedAt);
    }
    EXPECT_EQ(listNames(kApprovalsDir), std::vector<std::string>{"old.json"});
  }
}

TEST(ApprovalOwnership, ExpiredFilesOfAnyOwnerGoByTheirTimeAlone) {
  allowApprovals();
  const std::int64_t now = nowSeconds();
  const std::int64_t past = now - 5;
  const std::int64_t future = now + 300;
  makeDirectories(kApprovalsDir);
  // A registration sets a file's time to its expiresAt, and only root can set it since.
  plant("root-expired.json", approvalUntil(past), kRoot, past);
  plant("user-expired.json", approvalUntil(past), kOtherUid, past);
  plant("second-expired.json", approvalUntil(now - 3600), kSecondUid, now - 3600);
  plant("live.json", approvalUntil(future), kRoot, future);
  plant("text-says-expired.json", approvalUntil(past), kRoot, future);
  plant("text-says-live.json", approvalUntil(future), kRoot, past);
  plant("unreadable.json", "not json", kRoot, past);
  plant("not-an-approval-name", approvalUntil(past), kRoot, past);
  makeDirectories(kApprovalsDir + "/directory.json");
  setTime(kApprovalsDir + "/directory.json", past);
  writeFile("/srv/expired-target.json", R"({"expiresAt":1})", 0644);
  setTime("/srv/expired-target.json", past);
  ASSERT_EQ(::symlink("/srv/expired-target.json", (kApprovalsDir + "/link.json").c_str()), 0);

  Plan plan;
  plan.planId = "new";
  EXPECT_EQ(registerAs(kOtherUid, plan), accepted(plan));
  EXPECT_EQ(listNames(kApprovalsDir),
            (std::vector<std::string>{"directory.json", "link.json", "live.json", "new.json", "not-an-approval-name",
                                      "text-says-expired.json"}));
  EXPECT_EQ(readFile("/srv/expired-target.json"), R"({"expiresAt":1})") << "a link is never followed";
}

// Many large expired files are swept a bounded share per registration, the pass going on with the
// next ones until none is left, long before the next pass is due; none of them is read.
TEST(ApprovalOwnership, ManyLargeExpiredFilesAreSweptOverTheNextRegistrations) {
  constexpr int kExpired = 300;
  makeDirectories(kApprovalsDir);
  const std::int64_t past = nowSeconds() - 60;
  const std::string mebibyte(1 << 20, 'x');
  for (int i = 0; i < kExpired; ++i) plant("expired-" + std::to_string(i) + ".json", mebibyte, kOtherUid, past);

  Plan plan;
  plan.planId = "new";
  for (int call = 0; call < 30 && listNames(kApprovalsDir).size() > 1; ++call) {
    ASSERT_EQ(registerAs(kRoot, plan), accepted(plan));
  }
  EXPECT_EQ(listNames(kApprovalsDir), std::vector<std::string>{"new.json"});
}

}  // namespace
}  // namespace vorn::test
