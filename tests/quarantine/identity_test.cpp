// Matching leftovers to an application by name, recognising shared updaters, reading a team
// from codesign's output, and condensing a tool run to one text.

#include "quarantine/identity.h"
#include "quarantine/tool_run.h"

#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"

namespace vorn::quarantine::SystemQuarantine {
namespace {

// Table-driven checks of four helpers. matchesApp ties a path to an app by bundle id or by pieces
// of the app's name. isSharedUpdater spots known updater names in a job's label or program.
// teamIdFromOutput picks the team out of codesign's text. runTool runs a program and condenses its
// output and exit status to one text. Each case carries a description that is printed when it
// fails.
struct MatchCase {
  const char* desc;
  std::string path;
  std::string bundleId;
  std::string appName;
  bool expected;
};

TEST(MatchesApp, ByBundleIdOrNamePiece) {
  // The name is split into pieces at spaces and punctuation, with digits kept inside pieces. A
  // piece matches only if it is at least 4 characters long, while the bundle id matches at any
  // length, and both sides are compared case-insensitively. Length is counted in user-perceived
  // characters (e plus a combining acute is one), and a match must not end inside a character of
  // the path.
  const MatchCase cases[] = {
      {"a piece of the name", "/Library/Application Support/Google/Chrome", "", "Google Chrome", true},
      {"neither piece", "/Library/Application Support/Mozilla/Firefox", "", "Google Chrome", false},
      {"the other piece", "/Library/Caches/google-updater", "", "Google Chrome", true},
      {"short pieces alone never match", "/Library/Caches/vlc", "", "VLC", false},
      {"short pieces, matched by bundle id", "/Library/Caches/org.videolan.vlc", "org.videolan.vlc", "VLC", true},
      {"short pieces, bundle id elsewhere", "/Library/Caches/vlc", "org.videolan.vlc", "VLC", false},
      {"bundle id in mixed case", "/Library/Caches/com.example.myapp", "Com.Example.MyApp", "X", true},
      {"path in mixed case", "/Library/Caches/COM.EXAMPLE.MYAPP", "com.example.myapp", "X", true},
      {"name in another case", "/Library/Logs/EXAMPLE.log", "", "example", true},
      {"a piece of exactly 4 characters", "/Library/Caches/abcd", "", "ab-abcd", true},
      {"a piece of exactly 3 characters", "/Library/Caches/abc", "", "abc", false},
      {"Chinese name as one piece", "/Library/Caches/腾讯会议助手", "", "腾讯会议", true},
      {"Chinese name of 3 characters", "/Library/Caches/腾讯会", "", "腾讯会", false},
      {"a piece counted in characters, not bytes", "/Library/Caches/e\xCC\x81" "e\xCC\x81" "e\xCC\x81", "",
       "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", false},
      {"four characters with marks", "/Library/Caches/x" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", "",
       "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", true},
      {"a piece ending inside a character of the path", "/Library/Caches/abcde\xCC\x81", "", "abcde", false},
      {"bundle id ending inside a character of the path", "/Library/Caches/com.examplee\xCC\x81", "com.examplee",
       "X", false},
      {"numbers belong to pieces", "/Library/Caches/app2024", "", "App2024", true},
      {"punctuation splits", "/Library/Caches/super", "", "Super!Duper", true},
      {"empty name and bundle id", "/Library/Caches/a", "", "", false},
      // Full mapping turns U+0130 into "i" and U+0307 COMBINING DOT ABOVE; the simple one drops the dot.
      {"full lower-casing of the name", "/Library/Caches/i\xCC\x87stanbul", "", "\xC4\xB0STANBUL", true},
      {"full lower-casing of the path", "/Library/Caches/\xC4\xB0stanbul", "", "i\xCC\x87stanbul", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesApp(c.path, c.bundleId, c.appName), c.expected) << c.desc;
  }
}

TEST(IsSharedUpdater, ByNameInLabelOrProgram) {
  struct Case {
    const char* desc;
    std::optional<std::string> label;
    std::string program;
    bool expected;
  };
  // Label and program are joined with a space and searched case-insensitively. A name split across
  // the two, or across that joining space, is therefore not found.
  const Case cases[] = {
      {"keystone in the label", "com.google.keystone.agent", "/usr/local/bin/agent", true},
      {"GoogleUpdate in the program", std::nullopt, "/Library/Google/GoogleUpdate.app/x", true},
      {"ShipIt in the program", "com.example.app.helper", "/Library/Caches/ShipIt/updater", true},
      {"Sparkle in any case, no label", std::nullopt, "/Library/Frameworks/SPARKLE.framework/Autoupdate", true},
      {"an ordinary helper", "com.example.app.helper", "/Library/PrivilegedHelperTools/com.example.app.helper",
       false},
      {"a name split between label and program", "spark", "le/bin", false},
      {"the joining space is part of the text", "keys", "tone", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSharedUpdater(c.label, c.program), c.expected) << c.desc;
  }
}

TEST(TeamIdFromOutput, TakesTheFirstTeamLine) {
  struct Case {
    const char* desc;
    std::string output;
    std::optional<std::string> expected;
  };
  // Only the first line that starts exactly with TeamIdentifier= counts. Its value, trimmed of
  // spaces and tabs but not carriage returns, is the team. An empty or blank value gives no team
  // instead of moving on to a later line, and invalid UTF-8 anywhere in the output gives no team.
  const Case cases[] = {
      {"one team line", "Executable=/A.app/Contents/MacOS/A\nTeamIdentifier=ABCDE12345\n", "ABCDE12345"},
      {"blanks and tabs trimmed", "TeamIdentifier= \t ABCDE12345\t \n", "ABCDE12345"},
      {"inner blanks kept", "TeamIdentifier=AB CD\n", "AB CD"},
      {"no final line feed", "x\nTeamIdentifier=T1", "T1"},
      {"empty lines dropped", "\n\n\nTeamIdentifier=T1\n\n", "T1"},
      {"the first of two", "TeamIdentifier=T1\nTeamIdentifier=T2\n", "T1"},
      {"only blanks, later value ignored", "TeamIdentifier=   \nTeamIdentifier=T2\n", std::nullopt},
      {"empty, later value ignored", "TeamIdentifier=\nTeamIdentifier=T2\n", std::nullopt},
      {"not set", "TeamIdentifier=not set\n", "not set"},
      {"prefix is case-sensitive", "teamidentifier=T1\n", std::nullopt},
      {"prefix must open the line", " TeamIdentifier=T1\n", std::nullopt},
      {"no team line", "code object is not signed at all\n", std::nullopt},
      {"no output", "", std::nullopt},
      {"invalid UTF-8", "TeamIdentifier=T1\n\xFF\n", std::nullopt},
      {"a carriage return is not trimmed", "TeamIdentifier=T1\r\n", "T1\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(teamIdFromOutput(c.output), c.expected) << c.desc;
  }
}

TEST(RunTool, CondensesTheRunToOneText) {
  test::TempDir dir;
  struct Case {
    const char* desc;
    std::string body;
    std::string expected;
  };
  // Both streams are joined in order and trimmed of Unicode white space. What remains is the
  // result; if nothing remains, the result is "ok" on exit 0 or "exit N" on failure. Output that
  // is not valid UTF-8 counts as nothing.
  const Case cases[] = {
      {"silent success", "exit 0", "ok"},
      {"silent failure", "exit 3", "exit 3"},
      {"a line and a failure", "echo 'Boot-out failed: 5: Input/output error'; exit 5",
       "Boot-out failed: 5: Input/output error"},
      {"a line and success", "echo done", "done"},
      {"standard error counts too", "echo oops >&2; exit 1", "oops"},
      {"both streams in order", "echo out; echo err >&2", "out\nerr"},
      {"white space and line breaks trimmed", "printf ' \\t\\r\\n a b \\n\\n'", "a b"},
      {"Unicode white space trimmed", "printf '\\342\\200\\203x\\302\\205\\342\\200\\250'", "x"},
      {"only white space counts as nothing", "printf ' \\n\\t'; exit 2", "exit 2"},
      {"invalid UTF-8 counts as nothing", "printf '\\377'; exit 4", "exit 4"},
      {"invalid UTF-8 on success", "printf 'a\\377'", "ok"},
      {"arguments as given", "printf '%s|' \"$@\"", "bootout|gui/501|/Library/LaunchAgents/a b.plist|"},
  };
  for (const auto& c : cases) {
    // The script is reinstalled at the same path for each case. Its arguments arrive as separate
    // words with inner spaces kept, as the last case prints.
    const std::string tool = dir / "tool";
    test::installStandIn(tool, c.body);
    EXPECT_EQ(runTool(tool, {"bootout", "gui/501", "/Library/LaunchAgents/a b.plist"}), c.expected) << c.desc;
  }
}

TEST(RunTool, ToolThatCannotStart) {
  test::TempDir dir;
  // A program that cannot start gives "failed: " followed by the system error text: ENOENT for a
  // missing file, EACCES for a file without execute permission.
  EXPECT_EQ(runTool(dir / "missing", {}), "failed: No such file or directory");
  test::writeFile(dir / "plain", "not a program", 0644);
  EXPECT_EQ(runTool(dir / "plain", {}), "failed: Permission denied");
}

}  // namespace
}  // namespace vorn::quarantine::SystemQuarantine
