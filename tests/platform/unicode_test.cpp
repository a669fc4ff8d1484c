/*
 * Checks the UTF-8 helpers against tables of cases: validity and repair, full lowercasing that
 * ignores the locale, splitting into runs of letters, marks and numbers, counting user-perceived
 * characters, finding character boundaries, matching whole characters, and trimming Unicode white
 * space. Each row carries a description for SCOPED_TRACE, so a failing row names itself. Repair is
 * always checked to give text that the validity check accepts, and each count is checked against
 * atMostCharacters at the count and at one below it.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::platform {
namespace {

// What toValidUtf8 is expected to put in place of ill-formed input: one for each bad byte of an
// overlong, surrogate or out-of-range sequence, but only one for a whole truncated sequence.
const std::string kReplacement = "\xEF\xBF\xBD";
// "é" as e and a combining acute accent: one character of two code points.
const std::string kDecomposedE = "e\xCC\x81";
// A family emoji: man, ZWJ, woman, ZWJ, girl, one character of five code points.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

// For valid text `repaired` equals `text`, so repair must leave well-formed input alone.
struct Utf8Case {
  const char* desc;
  std::string text;
  bool valid;
  std::string repaired;
};

TEST(Unicode, ValidityAndRepairAgree) {
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"ASCII", "Vorn.app", true, "Vorn.app"},
      {"Chinese and an emoji", "应用\xF0\x9F\x98\x80", true, "应用\xF0\x9F\x98\x80"},
      {"a lone continuation byte", "a\x80" "b", false, "a" + kReplacement + "b"},
      {"a truncated sequence is one replacement", "a\xE6\x96", false, "a" + kReplacement},
      {"an overlong slash, byte by byte", "\xC0\xAF", false, kReplacement + kReplacement},
      {"a surrogate", "\xED\xA0\x80", false, kReplacement + kReplacement + kReplacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, kReplacement + kReplacement + kReplacement + kReplacement},
      {"a byte never used in UTF-8", "\xFF", false, kReplacement},
      {"a NUL is valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"a bad byte after long ASCII runs", "abcdefghijklmnop\x80", false, "abcdefghijklmnop" + kReplacement},
      {"a sequence across blocks of eight bytes", "abcdefg\xE5\xBA\x94" "abcdefgh", true,
       "abcdefg\xE5\xBA\x94" "abcdefgh"},
      {"a surrogate after long ASCII runs", "abcdefghijklmnop\xED\xA0\x80", false,
       "abcdefghijklmnop" + kReplacement + kReplacement + kReplacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
    EXPECT_EQ(toValidUtf8(c.text), c.repaired);
    // Whatever the input, repair must give text that passes the check, so no second repair is ever
    // needed.
    EXPECT_TRUE(isValidUtf8(toValidUtf8(c.text)));
  }
}

TEST(Unicode, LowercaseIsFullAndIndependentOfLocale) {
  EXPECT_EQ(lowercase(""), "");
  EXPECT_EQ(lowercase("Vorn Cleaner.APP"), "vorn cleaner.app");
  EXPECT_EQ(lowercase("ÄÖÜ ÉÈ"), "äöü éè");
  // Full mapping: capital I with dot above becomes i and a combining dot (two code points), not
  // the Turkish dotless rules of any locale.
  EXPECT_EQ(lowercase("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(lowercase("I"), "i");
  EXPECT_EQ(lowercase("ΣΟΦΟΣ"), "σοφος");
  EXPECT_EQ(lowercase("微信 WeChat"), "微信 wechat");
}

struct RunsCase {
  const char* desc;
  std::string text;
  std::vector<std::string> runs;
};

// A run ends at any code point that is not a letter, mark or number, an emoji or an ill-formed
// byte included; no empty run is returned, so text made only of separators gives none.
TEST(Unicode, RunsOfLettersMarksAndNumbers) {
  const RunsCase cases[] = {
      {"empty", "", {}},
      {"only separators", " .-_/", {}},
      {"words and numbers", "com.vorn.Cleaner-2", {"com", "vorn", "Cleaner", "2"}},
      {"an underscore separates", "a_b", {"a", "b"}},
      {"marks stay in their run", "caf" + kDecomposedE + "!", {"caf" + kDecomposedE}},
      {"CJK letters", "腾讯 QQ", {"腾讯", "QQ"}},
      {"other numbers count", "x²½", {"x²½"}},
      {"an emoji separates", "a\xF0\x9F\x98\x80" "b", {"a", "b"}},
      {"an ill-formed byte separates", "a\xFF" "b", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(lettersMarksNumbersRuns(c.text), c.runs);
  }
}

struct CountCase {
  const char* desc;
  std::string text;
  std::size_t characters;
};

TEST(Unicode, CharactersAreUserPerceived) {
  const CountCase cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"a line break of two bytes is one character", "\r\n", 1},
      {"a combining mark joins its base", kDecomposedE, 1},
      {"CJK", "应用程序", 4},
      {"a joined emoji family", kFamily, 1},
      {"a flag of two regional indicators", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(characterCount(c.text), c.characters);
    EXPECT_TRUE(atMostCharacters(c.text, c.characters));
    // Text of n characters must pass at n and fail at n - 1; the guard skips empty text, where n -
    // 1 would wrap around to the largest size_t.
    if (c.characters > 0) {
      EXPECT_FALSE(atMostCharacters(c.text, c.characters - 1));
    }
  }
}

TEST(Unicode, AtMostCharactersStopsEarlyOnHugeTexts) {
  const std::string huge(10'000'000, 'x');
  EXPECT_FALSE(atMostCharacters(huge, 10));
  // 200 ASCII bytes followed by one character of five code points make 201 characters, so the
  // family counts as one even right at the limit.
  EXPECT_TRUE(atMostCharacters(std::string(200, 'x') + kFamily, 201));
}

struct BoundaryCase {
  const char* desc;
  std::string text;
  std::size_t offset;
  bool boundary;
};

// 0 and the size are boundaries and offsets past the size are not; an offset inside a multi-byte
// sequence, before a combining mark or between CR and LF is not one either.
TEST(Unicode, CharacterBoundaries) {
  const BoundaryCase cases[] = {
      {"the start", "abc", 0, true},
      {"the end", "abc", 3, true},
      {"beyond the end", "abc", 4, false},
      {"between ASCII letters", "abc", 1, true},
      {"before a combining mark", kDecomposedE, 1, false},
      {"inside a multi-byte character", "应用", 1, false},
      {"between two CJK characters", "应用", 3, true},
      {"inside an emoji family", kFamily, 4, false},
      {"between CR and LF", "a\r\nb", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(isCharacterBoundary(c.text, c.offset), c.boundary);
  }
}

TEST(Unicode, PrefixesAndPartsAreWholeCharacters) {
  EXPECT_TRUE(hasCharacterPrefix("Vorn Helper", "Vorn"));
  EXPECT_TRUE(hasCharacterPrefix("Vorn", ""));
  EXPECT_FALSE(hasCharacterPrefix("Vorn", "Vorn Helper"));
  // Only whole characters match, so a plain e does not match the start of e followed by its
  // combining accent.
  EXPECT_FALSE(hasCharacterPrefix(kDecomposedE + "x", "e"));
  EXPECT_TRUE(hasCharacterPrefix(kDecomposedE + "x", kDecomposedE));

  EXPECT_TRUE(containsCharacters("The Vorn app", "Vorn"));
  EXPECT_TRUE(containsCharacters("anything", ""));
  EXPECT_FALSE(containsCharacters("abc", "abcd"));
  EXPECT_FALSE(containsCharacters("caf" + kDecomposedE, "cafe"));
  // Matching goes on after a spot that fails: the decomposed é fails, but the plain cafe later in
  // the text matches.
  EXPECT_TRUE(containsCharacters("caf" + kDecomposedE + " cafe", "cafe"));
  EXPECT_FALSE(containsCharacters(kFamily, "\xF0\x9F\x91\xA9"));
}

struct TrimCase {
  const char* desc;
  std::string text;
  std::string trimmed;
};

TEST(Unicode, TrimsWhitespaceAndLineBreaksAtBothEnds) {
  // Trimming removes Unicode white space and line breaks, not ASCII alone, but leaves a zero-width
  // space; from each end it stops at the first character that is neither, an ill-formed byte
  // included.
  const TrimCase cases[] = {
      {"nothing to trim", "a b", "a b"},
      {"only blanks", " \t\r\n", ""},
      {"ASCII blanks and breaks", "\t a b \n\r\v\f", "a b"},
      {"NEL", "\xC2\x85" "a" "\xC2\x85", "a"},
      {"no-break and ideographic spaces", "\xC2\xA0" "a" "\xE3\x80\x80", "a"},
      {"line and paragraph separators", "\xE2\x80\xA8" "a" "\xE2\x80\xA9", "a"},
      {"a zero-width space is no white space", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
      {"an ill-formed byte stops the trim", " \xFF ", "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace vorn::platform
