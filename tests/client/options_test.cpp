// vornctl's command line: what each form asks for, and every wrong one with its reason.

#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_status.h"

namespace vornctl {
namespace {

// Builds argv as main() would receive it, with the program path first and a null pointer at the
// end.
Options parse(std::vector<std::string> words) {
  static std::vector<std::string> kept;  // getopt permutes and keeps pointers into argv
  kept = std::move(words);
  kept.insert(kept.begin(), "/usr/bin/vornctl");
  // Static like `kept`, because the Options fields are read as C strings after parse returns; each
  // call replaces both vectors.
  static std::vector<char*> argv;
  argv.clear();
  for (auto& w : kept) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parseOptions(static_cast<int>(kept.size()), argv.data());
}

// Options fields may be null C strings; null becomes "<null>" so it compares as text.
std::string str(const char* text) { return text == nullptr ? "<null>" : text; }

TEST(Options, ReadsCalls) {
  struct Case {
    const char* desc;
    std::vector<std::string> words;
    std::string action, payload;
    bool readStdin, askPassword;
    JsonStyle json;
  };
  // A call is an action with at most one payload word, and options may come before or after it.
  // --json takes its value after '=' or as the next word. -- ends option reading, so a word
  // starting with a dash becomes the action or payload. By default askPassword is on, readStdin is
  // off and json is Automatic.
  const Case cases[] = {
      {"an action alone", {"version"}, "version", "", false, true, JsonStyle::Automatic},
      {"an action and its payload", {"resetUserPermissions", "501"}, "resetUserPermissions", "501", false, true,
       JsonStyle::Automatic},
      {"options after the action", {"listQuarantines", "--json=short", "--no-ask-password"}, "listQuarantines", "",
       false, false, JsonStyle::Short},
      {"--json with a separate value", {"--json", "pretty", "version"}, "version", "", false, true, JsonStyle::Pretty},
      {"--stdin", {"--stdin", "registerApproval"}, "registerApproval", "", true, true, JsonStyle::Automatic},
      {"an action that starts with a dash, after --", {"--", "-h"}, "-h", "", false, true, JsonStyle::Automatic},
      {"a payload that starts with a dash, after --", {"resetUserPermissions", "--", "-1"}, "resetUserPermissions",
       "-1", false, true, JsonStyle::Automatic},
      {"an empty action name", {""}, "", "", false, true, JsonStyle::Automatic},
  };
  for (const auto& c : cases) {
    const Options o = parse(c.words);
    ASSERT_EQ(o.request, Request::Call) << c.desc << ": " << str(o.problem);
    EXPECT_EQ(str(o.action), c.action) << c.desc;
    EXPECT_EQ(str(o.payload), c.payload) << c.desc;
    EXPECT_EQ(o.readStdin, c.readStdin) << c.desc;
    EXPECT_EQ(o.askPassword, c.askPassword) << c.desc;
    EXPECT_EQ(o.json, c.json) << c.desc;
  }
}

TEST(Options, AnswersHelpVersionAndUsageErrors) {
  struct Case {
    const char* desc;
    std::vector<std::string> words;
    Request request;
    std::string problem, culprit;
  };
  // Help and Version carry no problem. Usage errors set problem to a fixed message and culprit to
  // the offending word. For a long option that is the whole word, as in --help=x. For a short
  // group it is the one unknown letter, as -x from -xh, even though -h is known. With --stdin the
  // payload comes from standard input, so a word after the action is one too many.
  const Case cases[] = {
      {"-h", {"-h"}, Request::Help, "<null>", "<null>"},
      {"--help before an action", {"--help", "version"}, Request::Help, "<null>", "<null>"},
      {"--version", {"--version"}, Request::Version, "<null>", "<null>"},
      {"nothing", {}, Request::Usage, "no action given", "<null>"},
      {"options only", {"--no-ask-password"}, Request::Usage, "no action given", "<null>"},
      {"three words", {"a", "b", "c"}, Request::Usage, "too many arguments", "<null>"},
      {"--stdin and a payload", {"--stdin", "a", "b"}, Request::Usage, "too many arguments", "<null>"},
      {"an unknown long option", {"--bogus", "version"}, Request::Usage, "unknown option:", "--bogus"},
      {"an unknown short option in a group", {"-xh"}, Request::Usage, "unknown option:", "-x"},
      {"an unknown short option in a group after a long option", {"--stdin", "-xh"}, Request::Usage,
       "unknown option:", "-x"},
      {"a dash action without --", {"-q"}, Request::Usage, "unknown option:", "-q"},
      {"--json without a value", {"version", "--json"}, Request::Usage, "this option needs a value:", "--json"},
      {"--json with a wrong value", {"--json=long", "version"}, Request::Usage, "--json is pretty or short, not:",
       "long"},
      {"--help with a value", {"--help=x"}, Request::Usage, "unknown option:", "--help=x"},
  };
  for (const auto& c : cases) {
    const Options o = parse(c.words);
    EXPECT_EQ(o.request, c.request) << c.desc;
    EXPECT_EQ(str(o.problem), c.problem) << c.desc;
    EXPECT_EQ(str(o.culprit), c.culprit) << c.desc;
  }
}

TEST(ExitStatus, SortsErrorReplies) {
  struct Case {
    const char* name;
    int status;
  };
  // statusOfError gives 77 for access and authorization errors, 69 for a helper that cannot be
  // reached or started, and 1 for the other names here. AccessDeniedNot shows that a name merely
  // beginning with AccessDenied is not taken for it.
  const Case cases[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", 77},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", 77},
      {"org.freedesktop.DBus.Error.ServiceUnknown", 69},
      {"org.freedesktop.DBus.Error.NoReply", 69},
      {"org.freedesktop.DBus.Error.Spawn.ChildExited", 69},
      {"ai.vorn.helper.Error.UnknownAction", 1},
      {"ai.vorn.helper.Error.UnhandledAction", 1},
      {"org.freedesktop.DBus.Error.AccessDeniedNot", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(statusOfError(c.name), c.status) << c.name;
}

}  // namespace
}  // namespace vornctl
