// Which paths may be quarantined and which name a quarantine directory, judged as text.

#include "quarantine/policy.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::quarantine {
namespace {

using namespace std::string_literals;

// A path with the answer expected from whichever policy check the test calls.
struct PathCase {
  const char* desc;
  std::string path;
  bool expected;
};

const std::string kRoot = "/Library/Application Support/Vorn/Quarantine";
// U+0301 COMBINING ACUTE ACCENT: joins the character before it.
const std::string kCombiningAcute = "\xCC\x81";

// Pins the root and the allowed prefixes exactly and in order. Every prefix ends in '/', so a
// prefix match can never take a longer sibling name such as CachesX.
TEST(SystemQuarantinePolicy, ConstantsAreFixed) {
  EXPECT_EQ(SystemQuarantinePolicy::root, kRoot);
  const std::string expected[] = {
      "/Library/LaunchAgents/", "/Library/LaunchDaemons/", "/Library/Application Support/",
      "/Library/Caches/",       "/Library/Logs/",          "/Library/Preferences/",
      "/Library/PrivilegedHelperTools/",
  };
  ASSERT_EQ(SystemQuarantinePolicy::allowedPrefixes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(SystemQuarantinePolicy::allowedPrefixes[i], expected[i]) << "prefix " << i;
  }
}

// A path is allowed only when it lies strictly below one prefix, with at least one character after
// it. It must be absolute, have no empty, "." or ".." segment and no trailing slash, and hold no
// line feed or NUL; matching is case-sensitive. The daemon's own Vorn directory is refused at any
// depth, while names that merely begin with Vorn, such as VornX or Vorn.app, are allowed. A
// combining mark may not open the name right after the prefix, but may appear later.
TEST(SystemQuarantinePolicy, IsAllowed) {
  const PathCase cases[] = {
      {"one level below a prefix", "/Library/Caches/com.example.app", true},
      {"deep below a prefix", "/Library/Caches/com.example.app/sub/file.db", true},
      {"diagnostic report", "/Library/Logs/DiagnosticReports/x.crash", true},
      {"every prefix: LaunchAgents", "/Library/LaunchAgents/a.plist", true},
      {"every prefix: LaunchDaemons", "/Library/LaunchDaemons/a.plist", true},
      {"every prefix: Application Support", "/Library/Application Support/App", true},
      {"every prefix: Preferences", "/Library/Preferences/a.plist", true},
      {"every prefix: PrivilegedHelperTools", "/Library/PrivilegedHelperTools/helper", true},
      {"a sibling of the daemon's store", "/Library/Application Support/VornX/a", true},
      {"a name that begins like the store", "/Library/Application Support/Vorn.app", true},
      {"a single character after the prefix", "/Library/Caches/a", true},
      {"non-ASCII name", "/Library/Caches/应用", true},
      {"a combining mark later in the name", "/Library/Caches/e" + kCombiningAcute, true},
      {"a hidden name", "/Library/Caches/.app", true},
      {"a name of dots beyond two", "/Library/Caches/...", true},
      {"a carriage return is no line feed", "/Library/Caches/a\rb", true},

      {"a subtree's own directory", "/Library/Caches", false},
      {"a subtree's own directory with its /", "/Library/Caches/", false},
      {"a longer name sharing the start", "/Library/CachesX/a", false},
      {"relative", "Library/Caches/a", false},
      {"empty", "", false},
      {"parent segment", "/Library/Caches/../Keychains/x", false},
      {"current segment", "/Library/Caches/./a", false},
      {"parent segment at the end", "/Library/Caches/a/..", false},
      {"current segment at the end", "/Library/Caches/a/.", false},
      {"trailing slash", "/Library/Caches/a/", false},
      {"doubled slash inside", "/Library/Caches//a", false},
      {"doubled slash at the start", "//Library/Caches/a", false},
      {"line feed", "/Library/Caches/a\nb", false},
      {"line feed at the end", "/Library/Caches/a\n", false},
      {"NUL", "/Library/Caches/a\0b"s, false},
      {"NUL at the end", "/Library/Caches/a\0"s, false},
      {"per-user Library", "/Users/u/Library/Caches/a", false},
      {"System", "/System/Library/Caches/a", false},
      {"Keychains", "/Library/Keychains/a", false},
      {"the root of the disk", "/", false},
      {"Library itself", "/Library", false},
      {"different case", "/library/caches/a", false},
      {"a combining mark right after the prefix", "/Library/Caches/" + kCombiningAcute + "a", false},
      {"only a combining mark after the prefix", "/Library/Caches/" + kCombiningAcute, false},
      // The daemon's own store lies under an allowed prefix but is never taken.
      {"the daemon's store", "/Library/Application Support/Vorn", false},
      {"the quarantine root", kRoot, false},
      {"a quarantine", kRoot + "/1718030245-5C1E2A9B-3F4D-4E7A-9B21-7C8D9E0F1A2B", false},
      {"inside a quarantine", kRoot + "/abc/file", false},
      {"the approvals directory", "/Library/Application Support/Vorn/Approvals", false},
      {"an approval", "/Library/Application Support/Vorn/Approvals/plan.json", false},
      {"anything else in the store", "/Library/Application Support/Vorn/other", false},
  };
  // The description is streamed with each failure, so a failing case names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(SystemQuarantinePolicy::isAllowed(c.path), c.expected) << c.desc;
  }
}

// A quarantine directory is exactly one segment below the root: not empty, not "." or "..", with
// no further slash and not opening with a combining mark. A line feed, which isAllowed rejects, is
// accepted here.
TEST(SystemQuarantinePolicy, IsQuarantineDirectory) {
  const PathCase cases[] = {
      {"one segment", kRoot + "/abc", true},
      {"a run's name", kRoot + "/1718030245-5C1E2A9B-3F4D-4E7A-9B21-7C8D9E0F1A2B", true},
      {"hidden segment", kRoot + "/.hidden", true},
      {"dots beyond two", kRoot + "/...", true},
      {"line feed is no concern here", kRoot + "/a\nb", true},

      {"the root", kRoot, false},
      {"the root with its /", kRoot + "/", false},
      {"two segments", kRoot + "/a/b", false},
      {"trailing slash", kRoot + "/a/", false},
      {"current segment", kRoot + "/.", false},
      {"parent segment", kRoot + "/..", false},
      {"parent segment inside", kRoot + "/../Quarantine/a", false},
      {"doubled slash", kRoot + "//a", false},
      {"empty", "", false},
      {"relative", "Library/Application Support/Vorn/Quarantine/a", false},
      {"a sibling of the root", "/Library/Application Support/Vorn/QuarantineX/a", false},
      {"a combining mark opening the segment", kRoot + "/" + kCombiningAcute + "a", false},
      {"a combining mark after an inner /", kRoot + "/a/" + kCombiningAcute + "b", false},
  };
  // Each case is checked against the answer in its table entry, and its description is printed
  // when they differ.
  for (const auto& c : cases) {
    EXPECT_EQ(SystemQuarantinePolicy::isQuarantineDirectory(c.path), c.expected) << c.desc;
  }
}

}  // namespace
}  // namespace vorn::quarantine
