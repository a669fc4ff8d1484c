// The JSON writer against an independent encoder: nlohmann's compact dump, which refuses text that
// is not UTF-8, is the oracle for every string and value written.

#include "platform/json_write.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <nlohmann/json.hpp>

namespace vorn::platform::json {
namespace {

// Encodes value compactly with nlohmann and turns a thrown encoding error into nullopt, so a
// refusal compares equal to appendString's refusal.
std::optional<std::string> oracle(const nlohmann::ordered_json& value) {
  try {
    // Indent -1 gives the compact form, ensure_ascii false keeps non-ASCII bytes raw, and the
    // strict handler throws on bytes that are not valid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::ordered_json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> written(std::string_view text) {
  // Starting from "x" shows that appendString appends to what is already there and that a refusal
  // leaves it untouched. The "x" is cut off before comparing.
  std::string out = "x";
  if (!appendString(out, text)) {
    EXPECT_EQ(out, "x") << "a refused text leaves the output as it was";
    return std::nullopt;
  }
  return out.substr(1);
}

TEST(JsonStringWriting, EscapesAsTheOracle) {
  struct Case {
    const char* desc;
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"plain printable ASCII", " !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~", R"(" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~")"},
      {"empty", "", R"("")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls in lower-case hex", std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"slash and DEL as they are", "/\x7f", "\"/\x7f\""},
      {"non-ASCII raw", "示例 App é \xF0\x9F\x98\x80", "\"示例 App é \xF0\x9F\x98\x80\""},
      {"a sequence cut short", "a\xC3", std::nullopt},
      {"a stray continuation byte", "\x80", std::nullopt},
      {"an overlong slash", "\xC0\xAF", std::nullopt},
      {"a surrogate", "\xED\xA0\x80", std::nullopt},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"0xFF", "ok \xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(written(c.text), c.expected);
    // The std::string becomes a JSON string value in oracle, so both sides quote and escape the
    // same bytes.
    EXPECT_EQ(written(c.text), oracle(c.text));
  }
}

// Every byte that is not copied as it is, at every place of texts of every length up to 40.
TEST(JsonStringWriting, MatchesTheOracleAtEveryPosition) {
  // The specials mix bytes the writer escapes, a two-byte UTF-8 letter kept raw, and two bytes it
  // must refuse: the lead byte 0xc3, which 'a' cannot continue, and 0xff.
  const std::string specials[] = {"\"", "\\", std::string(1, '\0'), "\x01", "\x1f", "\n", "\x7f", "é", "\xc3", "\xff"};
  for (const std::string& special : specials) {
    // The position runs from 0 to length inclusive, so each special is tried in 1 + 2 + ... + 41 =
    // 861 texts.
    for (std::size_t length = 0; length <= 40; ++length) for (std::size_t at = 0; at <= length; ++at) {
      std::string text(length, 'a');
      text.insert(at, special);
      SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(static_cast<unsigned char>(special[0]))
                                      << std::dec << " at " << at << " of " << length);
      // ASSERT stops at the first mismatch, so the trace names a single byte, position and length.
      ASSERT_EQ(written(text), oracle(text));
    }
  }
}

TEST(JsonValueWriting, WritesCompactTextInMemberOrder) {
  struct Case {
    const char* desc;
    const char* value;  // as JSON text, read by Boost
    const char* expected;
  };
  const Case cases[] = {
      {"members keep their order", R"({"z":1,"a":[true,false,null],"m":{}})", R"({"z":1,"a":[true,false,null],"m":{}})"},
      {"signed and unsigned extremes", "[-9223372036854775808,18446744073709551615]",
       "[-9223372036854775808,18446744073709551615]"},
      {"a fraction in its fewest digits", "[1350.5,0.25,0.1,-2.5]", "[1350.5,0.25,0.1,-2.5]"},
      {"a whole double stays a double", "[1200.0,1e2]", "[1200.0,100.0]"},
      {"a large double with an exponent", "[1e300]", "[1e+300]"},
      {"strings and keys escaped", R"({"a\"b":"c\nd\u0001"})", R"({"a\"b":"c\nd\u0001"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    std::string out;
    // Boost reads the value, and appendValue must write object members in the order Boost holds
    // them, as the first case shows.
    ASSERT_TRUE(appendValue(out, boost::json::parse(c.value)));
    EXPECT_EQ(out, c.expected);
    // nlohmann parses the same text on its own, keeping member order and the integer or double
    // kind, so 1e2 is written as 100.0 by both.
    EXPECT_EQ(std::optional(out), oracle(nlohmann::ordered_json::parse(c.value)));
  }
}

TEST(JsonValueWriting, RefusesTextThatIsNotUtf8AnywhereInIt) {
  // Bad UTF-8 sits in a top-level string, in an object key beside a good member, and in a string
  // inside an object inside an array.
  const boost::json::value values[] = {
      boost::json::value("a\xC3"),
      boost::json::object{{"ok", true}, {"x\xFF", 1}},
      boost::json::array{1, boost::json::object{{"k", "\xED\xA0\x80"}}},
  };
  for (const auto& value : values) {
    std::string out;
    EXPECT_FALSE(appendValue(out, value)) << boost::json::serialize(value);
  }
}

}  // namespace
}  // namespace vorn::platform::json
