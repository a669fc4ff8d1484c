// The plan-id and safe-path rules, the bounded character count behind the length limits, and the
// reply fallback.

#include <gtest/gtest.h>

#include <string>

#include "approvals/approval_rules.h"
#include "platform/unicode.h"

namespace vorn::approvals {
namespace {

// A plain append loop; it builds the 129-, 128- and 100,000-character cases below.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct TextCase {
  const char* desc;
  std::string text;
  bool expected;
};

// The four marks are full stop, blank, underscore and hyphen. "128 characters" is 16 copies of an
// 8-character piece, so it sits exactly at the limit. A leading blank and a name made only of dots
// are still accepted, since the rule checks only length and the set of characters.
TEST(PlanIdRule, AdmitsOneTo128AsciiLettersDigitsAndFourMarks) {
  const TextCase cases[] = {
      {"letters, digits and all four marks", "Plan.2024 clean_up-1", true},
      {"a single character", "x", true},
      {"128 characters", repeat("aZ9. _-8", 16), true},
      {"a leading space", " plan", true},
      {"only full stops", "..", true},
      {"empty", "", false},
      {"129 characters", repeat("a", 129), false},
      {"100,000 characters", repeat("a", 100000), false},
      {"a slash", "a/b", false},
      {"a colon", "a:b", false},
      {"a backslash", "a\\b", false},
      {"a non-ASCII letter", "caf\xC3\xA9", false},
      {"a letter with a combining mark", "cafe\xCC\x81", false},
      {"a full-width digit", "\xEF\xBC\x91", false},
      {"CR LF", "a\r\nb", false},
      {"a tab", "a\tb", false},
      {"a NUL", std::string("a\0b", 3), false},
      {"DEL", "a\x7F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(ApprovalRunner::isValidPlanId(c.text), c.expected);
  }
}

// Non-ASCII bytes, blanks, tabs and carriage returns are accepted; among single bytes only line
// feed and NUL are refused. The other refusals come from the form rules: the root, empty segments,
// "." or "..", and a trailing slash. The very long path is 1 + 160,000 + 1 = 160,002 bytes, so no
// length cap is expected.
TEST(SafeAbsoluteRule, AdmitsOnlyAbsolutePathsInStandardFormOtherThanTheRoot) {
  const TextCase cases[] = {
      {"a plain path", "/Users/a/Library/Caches/com.example.app", true},
      {"one component", "/Applications", true},
      {"blanks and non-ASCII", "/Applications/Vorn Cleaner 清理.app", true},
      {"names that begin with dots", "/a/.hidden/..x/...", true},
      {"a tab and a carriage return", "/a\tb/c\rd", true},
      {"a very long path", "/" + repeat("abcdefg/", 20000) + "z", true},
      {"the root", "/", false},
      {"empty", "", false},
      {"relative", "Applications/X.app", false},
      {"a leading blank", " /Applications", false},
      {"a trailing slash", "/Applications/X.app/", false},
      {"a doubled slash", "/Applications//X.app", false},
      {"two leading slashes", "//Applications", false},
      {"a dot component", "/Applications/./X.app", false},
      {"a trailing dot component", "/Applications/.", false},
      {"a dot-dot component", "/Applications/../etc", false},
      {"a trailing dot-dot component", "/Applications/..", false},
      {"the root's dot-dot", "/..", false},
      {"a line feed", "/Applications/X\n.app", false},
      {"a NUL", std::string("/Applications/X\0.app", 20), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(ApprovalRunner::isSafeAbsolute(c.text), c.expected);
  }
}

// One text, the limit it is measured against, and whether it should fit.
struct CountCase {
  const char* desc;
  std::string text;
  std::size_t limit;
  bool expected;
};

// Counts user-perceived characters, not bytes or code points: "e" plus a combining acute is one
// character, the family emoji is one, and CR LF is one, so three CR LF pairs fit a limit of 3. The
// 30 MiB case checks the answer for a text far beyond the limit.
TEST(CharacterLimit, CountsUserPerceivedCharacters) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const CountCase cases[] = {
      {"empty", "", 0, true},
      {"64 ASCII of 64", repeat("a", 64), 64, true},
      {"65 ASCII of 64", repeat("a", 65), 64, false},
      {"64 two-byte letters of 64", repeat("\xC3\xA9", 64), 64, true},
      {"65 two-byte letters of 64", repeat("\xC3\xA9", 65), 64, false},
      {"64 letters with combining marks of 64", repeat("e\xCC\x81", 64), 64, true},
      {"65 letters with combining marks of 64", repeat("e\xCC\x81", 65), 64, false},
      {"64 family emoji of 64", repeat(family, 64), 64, true},
      {"65 family emoji of 64", repeat(family, 65), 64, false},
      {"CR LF is one character", repeat("\r\n", 3), 3, true},
      {"30 MiB of 64", std::string(30u << 20, 'x'), 64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(platform::atMostCharacters(c.text, c.limit), c.expected);
  }
}

// Non-ASCII UTF-8 in the error passes through unescaped, and no path member appears when it is
// nullopt. A lone 0xFF byte cannot be encoded, so the whole reply becomes the fixed "encode
// failed" error.
TEST(ReplyEncoding, FallsBackToAFixedTextWhenTheReplyIsNotUtf8) {
  EXPECT_EQ(ApprovalRunner::encode({false, std::nullopt, "planId 非法"}), R"({"ok":false,"error":"planId 非法"})");
  EXPECT_EQ(ApprovalRunner::encode({false, std::nullopt, "\xFF"}), R"({"ok":false,"error":"encode failed"})");
}

}  // namespace
}  // namespace vorn::approvals
