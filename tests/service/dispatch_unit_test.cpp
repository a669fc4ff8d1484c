// The action table and dispatch, without the bus.

#include <gtest/gtest.h>

#include <string>

#include "service/action_table.h"
#include "service/helper.h"
#include "service/helper_action.h"

namespace vorn::service {
namespace {

using platform::Reply;

// A duplicate name would make emplace return false, and find must return the address of the very
// row in the table, not an equal copy; the transparent std::less<> lets the set compare the rows'
// names without building strings.
TEST(ActionTable, HoldsExactlyTheNineActions) {
  const std::set<std::string, std::less<>> expected{
      "version",           "purge",           "periodic",         "resetUserPermissions", "quarantineSystemLeftovers",
      "listQuarantines",   "restoreQuarantine", "deleteQuarantine", "registerApproval"};
  std::set<std::string, std::less<>> names;
  Helper helper;
  for (const auto& action : ActionTable::actions()) {
    EXPECT_TRUE(names.emplace(action.name).second) << action.name;
    // The bus front's one lookup finds each row by its exact name.
    EXPECT_EQ(helper.find(action.name), &action);
  }
  EXPECT_EQ(names, expected);
}

struct DispatchCase {
  const char* desc;
  std::string action;
  Reply::Kind kind;
  std::string text;
};

// Each case runs with an empty and a JSON payload to show that the payload never changes these
// replies.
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
      const Reply reply = helper.perform(helper.find(c.action), c.action, payload, {});
      EXPECT_EQ(reply.kind, c.kind);
      EXPECT_EQ(reply.text, c.text);
      // The same answer comes without running anything.
      const auto instant = helper.instantReply(helper.find(c.action), c.action);
      ASSERT_TRUE(instant);
      EXPECT_EQ(instant->kind, c.kind);
      EXPECT_EQ(instant->text, c.text);
    }
  }
}

// Every row but version gets no instant reply and carries a handler, so it can only be answered by
// running that handler.
TEST(Dispatch, EveryOtherActionReachesItsHandler) {
  Helper helper;
  for (const auto& action : ActionTable::actions()) {
    if (action.name == VornHelperAction::version) continue;
    SCOPED_TRACE(action.name);
    EXPECT_FALSE(helper.instantReply(&action, std::string(action.name)));
    EXPECT_NE(action.handler, nullptr);
  }
}

struct AuthorizationCase {
  const char* desc;
  std::string action;
  std::string payload;
  uint32_t uid;
  std::string authorization;
};

// For resetUserPermissions the payload is compared as text with the caller's uid: only the exact
// decimal "1000" for uid 1000 counts as one's own, while a leading zero, a blank or a sign each
// make it another user's; an empty payload is taken as user 0. An unknown name needs no
// authorization at all, shown by the empty string.
TEST(Authorization, EachActionNeedsItsFamilysPolkitAction) {
  Helper helper;
  const AuthorizationCase cases[] = {
      {"purge", "purge", "", 1000, "ai.vorn.helper.maintenance"},
      {"periodic, payload ignored", "periodic", "1000", 1000, "ai.vorn.helper.maintenance"},
      {"own user id", "resetUserPermissions", "1000", 1000, "ai.vorn.helper.maintenance"},
      {"another user id", "resetUserPermissions", "1001", 1000, "ai.vorn.helper.other-user"},
      {"empty payload names user 0", "resetUserPermissions", "", 1000, "ai.vorn.helper.other-user"},
      {"root's id from another user", "resetUserPermissions", "0", 1000, "ai.vorn.helper.other-user"},
      {"own id with a leading zero", "resetUserPermissions", "01000", 1000, "ai.vorn.helper.other-user"},
      {"own id with a blank", "resetUserPermissions", "1000 ", 1000, "ai.vorn.helper.other-user"},
      {"own id with a sign", "resetUserPermissions", "+1000", 1000, "ai.vorn.helper.other-user"},
      {"quarantine", "quarantineSystemLeftovers", "{}", 1000, "ai.vorn.helper.quarantine"},
      {"list", "listQuarantines", "", 1000, "ai.vorn.helper.quarantine"},
      {"restore", "restoreQuarantine", "{}", 1000, "ai.vorn.helper.quarantine"},
      {"delete destroys data", "deleteQuarantine", "{}", 1000, "ai.vorn.helper.delete-quarantine"},
      {"approval", "registerApproval", "{}", 1000, "ai.vorn.helper.approve"},
      {"unknown name needs nothing", "Purge", "", 1000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(helper.authorizationFor(helper.find(c.action), c.payload, c.uid), c.authorization);
  }
}

// Exactly these five keep their payload; periodic does not, although callers may send one, as the
// authorization cases do with "1000".
TEST(Authorization, OnlyActionsThatReadTheirPayloadKeepIt) {
  Helper helper;
  const std::set<std::string, std::less<>> reading{"resetUserPermissions", "quarantineSystemLeftovers",
                                                   "restoreQuarantine", "deleteQuarantine", "registerApproval"};
  for (const auto& action : ActionTable::actions()) {
    SCOPED_TRACE(action.name);
    EXPECT_EQ(helper.readsPayload(&action), reading.contains(action.name));
  }
  EXPECT_FALSE(helper.readsPayload(helper.find("unknown")));
}

}  // namespace
}  // namespace vorn::service
