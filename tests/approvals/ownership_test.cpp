// Approval files say who approved them: each is owned by the approving user, a user cannot
// replace another user's (root's included), root can replace any, and expired files of any owner
// go when a new approval is written.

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

struct Ownership {
  unsigned uid;
  int mode;
  std::string executor;
};

Ownership ownershipOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {~0u, -1, ""};
  const std::string text = readFile(path);
  const auto executor = nlohmann::json::parse(text).at("executor").get<std::string>();
  return {st.st_uid, static_cast<int>(st.st_mode & 07777), executor};
}

struct ReplaceCase {
  const char* desc;
  unsigned first;
  unsigned second;
  bool replaced;
};

TEST(ApprovalOwnership, AUserCannotReplaceAnotherUsersApprovalAndRootReplacesAny) {
  allowApprovals();
  const ReplaceCase cases[] = {
      {"root, then a user", kRoot, kOtherUid, false},
      {"a user, then another user", kOtherUid, kSecondUid, false},
      {"a user, then root", kOtherUid, kRoot, true},
      {"a user, then the same user", kSecondUid, kSecondUid, true},
      {"root, then root", kRoot, kRoot, true},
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
    const std::string before = readFile(first.file());
    EXPECT_EQ(ownershipOf(first.file()).uid, c.first);
    EXPECT_EQ(ownershipOf(first.file()).mode, 0644);

    if (c.replaced) {
      EXPECT_EQ(registerAs(c.second, second), accepted(second));
      const Ownership now = ownershipOf(second.file());
      EXPECT_EQ(now.uid, c.second);
      EXPECT_EQ(now.mode, 0644);
      EXPECT_EQ(now.executor, "second");
    } else {
      EXPECT_EQ(registerAs(c.second, second), kTaken);
      EXPECT_EQ(readFile(first.file()), before) << "nothing is written";
      EXPECT_EQ(ownershipOf(first.file()).uid, c.first);
    }
    EXPECT_EQ(listNames(kApprovalsDir), std::vector<std::string>{"shared.json"}) << "no temporary file is left";
  }
}

// A file in the approvals directory with `content`, `owner` and modification time `modifiedAt`.
void plant(const std::string& name, const std::string& content, unsigned owner, std::int64_t modifiedAt) {
  const std::string path = kApprovalsDir + "/" + name;
  writeFile(path, content, 0644);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(modifiedAt), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// An approval expiring at `expiresAt`, as a file's content.
std::string approvalUntil(std::int64_t expiresAt) {
  return R"({"schema":"vorn.execution_approval.v1","planId":"p","approvedAt":)" + std::to_string(expiresAt - 60) +
         R"(,"expiresAt":)" + std::to_string(expiresAt) + "}";
}

TEST(ApprovalOwnership, ExpiredFilesOfAnyOwnerGoWhenANewApprovalIsWritten) {
  allowApprovals();
  const std::int64_t now = nowSeconds();
  const std::int64_t past = now - 5;
  const std::int64_t future = now + 300;
  makeDirectories(kApprovalsDir);
  // A registration sets a file's time to its expiresAt.
  plant("root-expired.json", approvalUntil(past), kRoot, past);
  plant("user-expired.json", approvalUntil(past), kOtherUid, past);
  plant("second-expired.json", approvalUntil(now - 3600), kSecondUid, now - 3600);
  plant("live.json", approvalUntil(future), kRoot, future);
  // Written by a version that left the time of writing: the file's own expiresAt decides.
  plant("older-version-live.json", approvalUntil(future), kRoot, past);
  plant("not-an-approval-name", approvalUntil(past), kRoot, past);
  plant("unreadable.json", "not json", kRoot, past);
  makeDirectories(kApprovalsDir + "/directory.json");
  writeFile("/srv/expired-target.json", R"({"expiresAt":1})", 0644);
  ASSERT_EQ(::symlink("/srv/expired-target.json", (kApprovalsDir + "/link.json").c_str()), 0);

  Plan plan;
  plan.planId = "new";
  EXPECT_EQ(registerAs(kOtherUid, plan), accepted(plan));
  EXPECT_EQ(listNames(kApprovalsDir),
            (std::vector<std::string>{"directory.json", "link.json", "live.json", "new.json", "not-an-approval-name",
                                      "older-version-live.json", "unreadable.json"}));
  EXPECT_EQ(readFile("/srv/expired-target.json"), R"({"expiresAt":1})") << "a link is never followed";
}

}  // namespace
}  // namespace vorn::test
