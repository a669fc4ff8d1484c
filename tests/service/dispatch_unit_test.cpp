// The action table and dispatch, without the bus.

#include <gtest/gtest.h>

#include <string>

#include "helper.h"
#include "helper_action.h"

namespace vorn {
namespace {

using platform::Reply;

TEST(ActionTable, HoldsExactlyTheNineActions) {
  const std::set<std::string, std::less<>> expected{
      "version",           "purge",           "periodic",         "resetUserPermissions", "quarantineSystemLeftovers",
      "listQuarantines",   "restoreQuarantine", "deleteQuarantine", "registerApproval"};
  EXPECT_EQ(VornHelperAction::all(), expected);
}

struct DispatchCase {
  const char* desc;
  std::string action;
  Reply::Kind kind;
  std::string text;
};

TEST(Dispatch, AnswersVersionAndUnknownNamesWithoutAnyHandler) {
  Helper helper;
  const DispatchCase cases[] = {
      {"version", "version", Reply::Kind::Result, "5"},
      {"letter case differs", "VERSION", Reply::Kind::UnknownAction, "unknown action: VERSION"},
      {"trailing blank kept in the message", "purge ", Reply::Kind::UnknownAction, "unknown action: purge "},
      {"empty name", "", Reply::Kind::UnknownAction, "unknown action: "},
      {"non-ASCII name", "версия", Reply::Kind::UnknownAction, "unknown action: версия"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    for (const std::string payload : {"", "{\"paths\":[]}"}) {
      const Reply reply = helper.perform(c.action, payload);
      EXPECT_EQ(reply.kind, c.kind);
      EXPECT_EQ(reply.text, c.text);
      // The same answer comes without running anything.
      const auto instant = helper.instantReply(c.action);
      ASSERT_TRUE(instant);
      EXPECT_EQ(instant->kind, c.kind);
      EXPECT_EQ(instant->text, c.text);
    }
  }
}

TEST(Dispatch, EveryOtherActionReachesItsHandler) {
  Helper helper;
  for (const auto& action : VornHelperAction::all()) {
    if (action == VornHelperAction::version) continue;
    SCOPED_TRACE(action);
    EXPECT_FALSE(helper.instantReply(action));
  }
}

}  // namespace
}  // namespace vorn
