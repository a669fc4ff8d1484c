/*
 * Checks how printable turns arbitrary bytes into one safe display line.
 */
#include "common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::tools {
namespace {

struct PrintableCase {
  const char* desc;
  std::string text;
  std::string shown;
};

// A byte that is escaped becomes a backslash followed by its three octal digits, so a line feed
// (10) becomes \012 and a backslash (92) becomes \134. Malformed, overlong, surrogate or
// out-of-range UTF-8 sequences are escaped byte by byte. C1 controls such as U+0085 are escaped,
// while U+00A0 passes through.
TEST(Printable, KeepsTextAndEscapesWhatCouldForgeOrSpoilALine) {
  const PrintableCase cases[] = {
      {"plain text passes", "/home/alice/notes.txt", "/home/alice/notes.txt"},
      {"well-formed UTF-8 passes", "/home/李/文件 é", "/home/李/文件 é"},
      {"a line feed cannot start a forged line", "a\nskipped: /etc", "a\\012skipped: /etc"},
      {"other controls and DEL", std::string("\t\r\x1b\x7f", 4), "\\011\\015\\033\\177"},
      {"the backslash itself, so escapes stay unambiguous", "a\\012", "a\\134012"},
      {"a lone continuation byte", "a\x80z", "a\\200z"},
      {"a truncated sequence at the end", "a\xe6\x96", "a\\346\\226"},
      {"an overlong encoding of '/'", "\xc0\xaf", "\\300\\257"},
      {"a UTF-16 surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
      {"a C1 control", "\xc2\x85", "\\302\\205"},
      {"the first character after C1 passes", "\xc2\xa0", "\xc2\xa0"},
      {"a NUL", std::string("a\0b", 3), "a\\000b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(printable(c.text), c.shown);
  }
}

}  // namespace
}  // namespace vorn::tools
