#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::platform::json {
namespace {

// The value-tree library's own encoding, the reference for the fast path.
std::optional<std::string> libraryEncoding(const std::string& text) { return encodeCompact(Ordered(text)); }

// Every byte that must not be copied as it is, at every place of texts of every length up to two
// whole sixteen-byte blocks and a tail: the quote, the backslash, control characters, DEL, and the
// bytes of a non-ASCII character (valid, or cut short and so not UTF-8).
TEST(JsonStringWriting, EscapesExactlyAsTheLibraryAtEveryPosition) {
  const std::string specials[] = {"\"", "\\", std::string(1, '\0'), "\x01", "\x1f", "\n", "\x7f", "é", "\xc3", "\xff"};
  for (const std::string& special : specials) {
    for (std::size_t length = 0; length <= 40; ++length) for (std::size_t at = 0; at <= length; ++at) {
      std::string text(length, 'a');
      text.insert(at, special);
      std::string out = "x";
      const bool written = appendString(out, text);
      const auto expected = libraryEncoding(text);
      SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(static_cast<unsigned char>(special[0]))
                                      << std::dec << " at " << at << " of " << length);
      ASSERT_EQ(written, expected.has_value());
      if (expected) {
        EXPECT_EQ(out, "x" + *expected);
      }
    }
  }
}

TEST(JsonStringWriting, CopiesPlainTextWhole) {
  const std::string plain = " !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~";
  for (std::size_t length = 0; length <= plain.size(); ++length) {
    std::string out;
    ASSERT_TRUE(appendString(out, plain.substr(0, length)));
    EXPECT_EQ(out, "\"" + plain.substr(0, length) + "\"");
  }
}

}  // namespace
}  // namespace vorn::platform::json
