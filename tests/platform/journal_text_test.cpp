// How a text from outside goes into a journal entry: plain, and within its bound.
#include <gtest/gtest.h>

#include <string>

#include "platform/journal.h"

namespace vorn::platform {
namespace {

struct TextCase {
  const char* desc;
  std::string text;
  std::size_t maxBytes;
  std::string shown;
};

TEST(JournalText, ControlCharactersAreEscapedAndLongTextsCutBetweenCharacters) {
  // The cut mark counts against maxBytes, so a cut text keeps maxBytes minus the mark's size of
  // its shown form before the mark.
  const std::string mark(kJournalCutMark);
  // Each control byte, backslash and byte outside valid UTF-8 becomes a visible escape, and a cut
  // drops whole escapes and whole characters only, so with bound 16 ten line breaks keep just four
  // two-byte escapes before the mark.
  const TextCase cases[] = {
      {"a plain text as it is", "/Library/Application Support/Vorn/Quarantine/1-A", 512,
       "/Library/Application Support/Vorn/Quarantine/1-A"},
      {"the empty text", "", 512, ""},
      {"line breaks can start no line", "a\nb\rc\td", 512, "a\\nb\\rc\\td"},
      {"a terminal's escape sequences stay visible", "\x1b[2J\x1b]0;x\x07", 512, "\\x1b[2J\\x1b]0;x\\x07"},
      {"DEL and the C1 controls", std::string("\x7f") + "\xc2\x85" + "\xc2\x9b", 512, "\\x7f\\u0085\\u009b"},
      {"a NUL", std::string("a\0b", 3), 512, "a\\x00b"},
      {"a backslash cannot fake an escape", "\\n", 512, "\\\\n"},
      {"bytes that are no UTF-8, each", "a\xff\xc3", 512, "a\\xff\\xc3"},
      {"other characters as they are", "隔离区 é €", 512, "隔离区 é €"},
      {"a text of exactly the bound is not cut", std::string(512, 'a'), 512, std::string(512, 'a')},
      {"one byte more is cut, with the mark inside the bound", std::string(513, 'a'), 512,
       std::string(512 - mark.size(), 'a') + mark},
      {"bytes that are no UTF-8 go whole escapes at a time", "ab" + std::string(20, '\xe4'), 16, "ab\\xe4" + mark},
      {"never inside an escape", std::string(10, '\n'), 16, "\\n\\n\\n\\n" + mark},
      {"never inside a multi-byte character", std::string("aaaaaaaa") + "隔离区", 16, "aaaaaaaa" + mark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const std::string shown = journalText(c.text, c.maxBytes);
    EXPECT_EQ(shown, c.shown);
    // Every result, mark included, stays within the bound.
    EXPECT_LE(shown.size(), c.maxBytes);
  }
}

TEST(JournalText, AHugeTextCostsNoMoreThanItsBound) {
  const std::string huge(64 * 1024 * 1024, '\x1b');
  // Sixty-four mebibytes of escape bytes, each four bytes once escaped, through the one-argument
  // form: the result must stay within kMaxJournalTextBytes, end in the mark and keep no raw escape
  // byte.
  const std::string shown = journalText(huge);
  EXPECT_LE(shown.size(), kMaxJournalTextBytes);
  EXPECT_TRUE(shown.ends_with(kJournalCutMark));
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace vorn::platform
