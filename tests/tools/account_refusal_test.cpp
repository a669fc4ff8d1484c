/*
 * Checks accountRefusal with 1000 as the lowest ordinary user id. An ordinary user, or root, whose
 * home is absolute and is not the root directory gets no refusal. A home of / (written "//" too),
 * a relative or empty home, or a nonzero id below 1000 gets the exact refusal text shown. Control
 * characters in names and homes appear as octal escapes.
 */
#include <gtest/gtest.h>

#include "diskutil/account.h"

namespace vorn::tools {
namespace {

struct RefusalCase {
  const char* desc;
  Account account;
  std::optional<std::string> refusal;
};

TEST(AccountRefusal, OnlyAnOrdinaryAccountOrRootWithAnAbsoluteHomeOtherThanRoot) {
  const RefusalCase cases[] = {
      {"an ordinary user", {"alice", 1001, 1001, "/home/alice"}, std::nullopt},
      {"root", {"root", 0, 0, "/root"}, std::nullopt},
      {"the lowest ordinary user id", {"bob", 1000, 100, "/home/bob"}, std::nullopt},
      {"the root directory", {"alice", 1001, 1001, "/"}, "the home of user alice (1001) is /"},
      {"the root directory written twice", {"alice", 1001, 1001, "//"}, "the home of user alice (1001) is /"},
      {"a relative home", {"alice", 1001, 1001, "home/alice"},
       "the home of user alice (1001) is not an absolute path: \"home/alice\""},
      {"no home", {"alice", 1001, 1001, ""}, "the home of user alice (1001) is not an absolute path: \"\""},
      {"a name and home shown printable", {"a\nb", 1001, 1001, "x\ny"},
       "the home of user a\\012b (1001) is not an absolute path: \"x\\012y\""},
      {"a system account", {"daemon", 1, 1, "/usr/sbin"},
       "user daemon (1) is a system account (user ids below 1000 other than 0 are refused)"},
      {"just below the lowest ordinary user id", {"svc", 999, 999, "/var/lib/svc"},
       "user svc (999) is a system account (user ids below 1000 other than 0 are refused)"},
  };
  for (const auto& c : cases) {
    // One loop checks every case, so the trace names the failing one.
    SCOPED_TRACE(c.desc);
    // The 1000 passed here is the bound the refusal text quotes; ids 999 and 1000 sit on either
    // side of it.
    EXPECT_EQ(accountRefusal(c.account, 1000), c.refusal);
  }
}

}  // namespace
}  // namespace vorn::tools
