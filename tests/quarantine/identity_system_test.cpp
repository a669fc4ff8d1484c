// Reading signing teams through the codesign tool, and judging launchd job files by the team of
// their program, with a stand-in at "/usr/bin/codesign".

#include "quarantine/identity.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"
#include "quarantine_call.h"

namespace vorn::quarantine::SystemQuarantine {
namespace {

using test::codesignLog;
using test::installCodesign;
using test::jobPlist;
using test::writeFile;

// Checks teamId, which runs codesign -d --verbose=4 on a path and reads the team from its output,
// giving nullopt when none is found. It also checks verifyLaunchdTeam, which parses a launchd job
// file in XML or binary form, picks its program and compares that program's team with an expected
// one. verifyLaunchdTeam returns nullopt when the job passes and a reason text otherwise. toBinary
// and plistOf build job-file contents, with libplist converting XML to the binary format.
std::string toBinary(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  std::string binary(bytes, length);
  // The buffer from plist_to_bin is released with free and the tree with plist_free, once the
  // bytes are copied into the string.
  free(bytes);
  plist_free(root);
  return binary;
}

// Wraps a dict or array body in the XML plist header and root element.
std::string plistOf(const std::string& dictBody) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + dictBody + "\n</plist>\n";
}

TEST(TeamId, AsksCodesignAboutThePath) {
  installCodesign({{"/Applications/Example App.app", "TEAM1"}});
  EXPECT_EQ(teamId("/Applications/Example App.app"), "TEAM1");
  EXPECT_EQ(teamId("/Applications/Other.app"), std::nullopt);
  // Each path reaches codesign unchanged as one argument after the options, spaces included.
  EXPECT_EQ(codesignLog(), "-d --verbose=4 /Applications/Example App.app\n-d --verbose=4 /Applications/Other.app\n");
}

TEST(TeamId, APathLikeAnOptionIsNeverReadAsOne) {
  // A path that starts with dashes is passed as ./ followed by the path, so codesign cannot take
  // it for an option. The script's table is keyed on that prefixed form.
  installCodesign({{"./--extract-certificates=/etc/x", "TEAM1"}});
  EXPECT_EQ(teamId("--extract-certificates=/etc/x"), "TEAM1");
  EXPECT_EQ(codesignLog(), "-d --verbose=4 ./--extract-certificates=/etc/x\n");
}

TEST(TeamId, ReadsBothStreamsAndIgnoresTheStatus) {
  // The team line arrives only on standard error and the exit status is 1, yet the team is still
  // read.
  test::installStandIn("/usr/bin/codesign", "echo 'Executable=/x' >&2; echo 'TeamIdentifier=T2' >&2; exit 1");
  EXPECT_EQ(teamId("/x"), "T2");
}

TEST(TeamId, NoneWithoutCodesign) {
  // With no codesign present, the result is simply no team.
  test::removeAll("/usr/bin/codesign");
  EXPECT_EQ(teamId("/Applications/Example App.app"), std::nullopt);
}

TEST(VerifyLaunchdTeam, JudgesTheJobsProgram) {
  installCodesign({{"/opt/example/helper", "TEAM1"}, {"/opt/example/other", "TEAM2"}});
  // A directory bearing a job file's name, used after the table to show that a non-file is
  // refused.
  test::makeDirectories("/Library/LaunchDaemons/a-directory.plist");
  std::string deep;
  // 100 nested arrays, which the last case shows is more nesting than the parser accepts.
  for (int i = 0; i < 100; ++i) deep += "<array>";
  for (int i = 0; i < 100; ++i) deep += "</array>";
  struct Case {
    const char* desc;
    std::string content;  // none: the file is not written
    std::optional<std::string> expected;
  };
  // The first argument is relative. The second is the first absolute one, and so the program that
  // gets judged. The third, signed by TEAM2, is never looked at.
  const std::string helperArgs = "<key>ProgramArguments</key><array><string>helper</string>"
                                 "<string>/opt/example/helper</string><string>/opt/example/other</string></array>";
  // A string Program wins over ProgramArguments; a numeric one falls back to the first absolute
  // argument. No Label is needed. An updater label or program is refused even when the program is
  // signed by TEAM1 or has no team, so that check comes before the team comparison.
  const Case cases[] = {
      {"program signed by the team", jobPlist("com.example.app.helper", "/opt/example/helper"), std::nullopt},
      {"binary job file", toBinary(jobPlist("com.example.app.helper", "/opt/example/helper")), std::nullopt},
      {"no label", plistOf("<dict><key>Program</key><string>/opt/example/helper</string></dict>"), std::nullopt},
      {"first absolute argument",
       plistOf("<dict><key>Program</key><integer>1</integer>" + helperArgs + "</dict>"), std::nullopt},
      {"Program before ProgramArguments",
       plistOf("<dict><key>Program</key><string>/opt/example/other</string>" + helperArgs + "</dict>"),
       "签名 Team ID 不匹配"},
      {"another team", jobPlist("com.example.app.helper", "/opt/example/other"), "签名 Team ID 不匹配"},
      {"no team for the program", jobPlist("com.example.app.helper", "/opt/example/unsigned"), "无法读取 helper 签名"},
      {"updater label", jobPlist("com.google.Keystone.agent", "/opt/example/helper"), "共享更新器，不自动隔离"},
      {"updater program", jobPlist("com.example.app.helper", "/opt/Sparkle/Autoupdate"), "共享更新器，不自动隔离"},
      {"only relative arguments",
       plistOf("<dict><key>ProgramArguments</key><array><string>helper</string></array></dict>"), "缺少程序路径"},
      {"an argument that is not a text",
       plistOf("<dict><key>ProgramArguments</key><array><integer>1</integer>"
               "<string>/opt/example/helper</string></array></dict>"),
       "缺少程序路径"},
      {"empty arguments", plistOf("<dict><key>ProgramArguments</key><array/></dict>"), "缺少程序路径"},
      {"no program at all", plistOf("<dict><key>Label</key><string>x</string></dict>"), "缺少程序路径"},
      {"top level an array", plistOf("<array><string>/opt/example/helper</string></array>"), "无法解析 launchd plist"},
      {"not a property list", "Program=/opt/example/helper\n", "无法解析 launchd plist"},
      {"empty file", "", "无法解析 launchd plist"},
      {"nested beyond the limit", plistOf("<dict><key>Program</key><string>/opt/example/helper</string>"
                                          "<key>x</key>" + deep + "</dict>"),
       "无法解析 launchd plist"},
  };
  for (const auto& c : cases) {
    const std::string path = "/Library/LaunchDaemons/com.example.app.plist";
    // The same path is overwritten for each case.
    writeFile(path, c.content);
    EXPECT_EQ(verifyLaunchdTeam(path, "TEAM1"), c.expected) << c.desc;
  }
  // A missing file and a directory give the same parse failure as malformed content.
  EXPECT_EQ(verifyLaunchdTeam("/Library/LaunchDaemons/missing.plist", "TEAM1"), "无法解析 launchd plist");
  EXPECT_EQ(verifyLaunchdTeam("/Library/LaunchDaemons/a-directory.plist", "TEAM1"), "无法解析 launchd plist");
}

}  // namespace
}  // namespace vorn::quarantine::SystemQuarantine
