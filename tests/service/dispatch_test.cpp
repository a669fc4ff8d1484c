// Dispatch and the reply convention, over the real bus.

#include <gtest/gtest.h>

#include <string>

#include "bus_client.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

TEST(Dispatch, VersionAnswersFiveWhateverThePayload) {
  // Runs vornctl with three payloads (empty, a short word and 1 MiB, since 1 << 20 is 1,048,576
  // bytes) to show that "version" answers the same whatever it is sent; the trace names the
  // payload size so a failure says which one broke.
  for (const std::string& payload : {std::string(), std::string("anything"), std::string(1 << 20, 'x')}) {
    SCOPED_TRACE("payload of " + std::to_string(payload.size()) + " bytes");
    auto outcome = vornctl("version", payload);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "5\n");
    EXPECT_EQ(outcome.err, "");
  }
}

struct UnknownCase {
  const char* desc;
  std::string action;
};

// Each name differs from a table entry only by letter case, a blank or its length, and each must
// be refused with the name echoed unchanged after "unknown action: ", blanks included.
TEST(Dispatch, NamesOutsideTheTableAreUnknownActions) {
  const UnknownCase cases[] = {
      {"capitalised", "Version"},
      {"upper case", "VERSION"},
      {"trailing blank", "version "},
      {"leading blank", " purge"},
      {"empty", ""},
      {"case variant of a long name", "listquarantines"},
      {"10,000 characters", std::string(10000, 'a')},
  };
  // One client serves every case, so each later case also shows that a refusal leaves the
  // connection usable.
  BusClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    auto outcome = client.perform(c.action, "{}");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.errorName, "ai.vorn.helper.Error.UnknownAction");
    EXPECT_EQ(outcome.text, "unknown action: " + c.action);
  }
}

TEST(Dispatch, VornctlShowsAnErrorOnStandardError) {
  // The name carries a trailing blank, so the expected message has two spaces before the
  // parenthesised error name: the name's own blank and the separator.
  auto outcome = vornctl("version ", "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "vornctl: unknown action: version  (ai.vorn.helper.Error.UnknownAction)\n");
}

TEST(Dispatch, TheInterfaceIsIntrospectable) {
  // Asks the bus's standard Introspect method on the helper's object path; the text is searched
  // for as a substring, so other interfaces in the reply do not matter.
  auto outcome = runCommand({"/usr/bin/dbus-send", "--system", "--print-reply=literal", "--dest=ai.vorn.helper",
                             "/ai/vorn/helper", "org.freedesktop.DBus.Introspectable.Introspect"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(" <interface name=\"ai.vorn.helper\">\n  <method name=\"Perform\">\n"
                             "   <arg type=\"s\" name=\"action\" direction=\"in\"/>\n"
                             "   <arg type=\"s\" name=\"payload\" direction=\"in\"/>\n"
                             "   <arg type=\"s\" name=\"result\" direction=\"out\"/>\n  </method>\n"),
            std::string::npos)
      << outcome.out;
}

}  // namespace
}  // namespace vorn::test
