/*
 * Checks the daemon's event reader readEvents against the nlohmann::json SAX parser: each text is
 * fed to both, both must agree with the expected readable flag, and for readable texts both must
 * produce the same event log. Log turns events into text, Recorder adapts it to the handler calls
 * readEvents makes, and LibraryRecorder adapts it to the library's SAX interface with the same
 * depth limit, so any difference in kind, value or order shows as differing strings.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace vorn::platform::json {
namespace {

// Writes down every event, numbers with their kind and exact value.
class Log {
 public:
  std::string text;

  // Appends the event and a space and returns true, so the log itself never asks a parser to stop.
  bool note(const std::string& event) {
    text += event;
    text += ' ';
    return true;
  }
  bool noteFloat(double value) {
    char digits[64];
    // %a prints the double in hexadecimal with every bit, so values that look alike in decimal
    // still compare different, and the f prefix keeps them apart from integers.
    std::snprintf(digits, sizeof digits, "f%a", value);
    return note(digits);
  }
};

// The daemon's reader.
class Recorder : public Log {
 public:
  bool null() { return note("null"); }
  bool boolean(bool value) { return note(value ? "true" : "false"); }
  // A Number holds one of int64, uint64 or double; the i, u and f prefixes make a value read as
  // the wrong kind show in the log.
  bool number(Number value) {
    if (const auto* s = std::get_if<std::int64_t>(&value)) return note("i" + std::to_string(*s));
    if (const auto* u = std::get_if<std::uint64_t>(&value)) return note("u" + std::to_string(*u));
    return noteFloat(std::get<double>(value));
  }
  // Prefixing the length keeps a string holding spaces, NULs or event-like text from merging with
  // its neighbours in the log.
  bool string(std::string_view value) { return note("s" + std::to_string(value.size()) + ":" + std::string(value)); }
  bool key(std::string_view name) { return note("k" + std::to_string(name.size()) + ":" + std::string(name)); }
  bool start_object() { return note("{"); }
  bool end_object() { return note("}"); }
  bool start_array() { return note("["); }
  bool end_array() { return note("]"); }
};

// The independent library's event parser, bounded to the same depth.
class LibraryRecorder : public Log {
 public:
  bool null() { return note("null"); }
  bool boolean(bool value) { return note(value ? "true" : "false"); }
  bool number_integer(std::int64_t value) { return note("i" + std::to_string(value)); }
  bool number_unsigned(std::uint64_t value) { return note("u" + std::to_string(value)); }
  bool number_float(double value, const std::string&) { return noteFloat(value); }
  // Binary values cannot come from JSON text; returning false ends any parse that reports one.
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool string(std::string& value) { return note("s" + std::to_string(value.size()) + ":" + value); }
  bool key(std::string& name) { return note("k" + std::to_string(name.size()) + ":" + name); }
  // depth_ counts open arrays and objects; opening one past kMaxDepth returns false, which makes
  // sax_parse give up, so "too deep" is refused by both.
  bool start_object(std::size_t) { return ++depth_ <= kMaxDepth && note("{"); }
  bool end_object() {
    --depth_;
    return note("}");
  }
  bool start_array(std::size_t) { return ++depth_ <= kMaxDepth && note("["); }
  bool end_array() {
    --depth_;
    return note("]");
  }
  // A syntax error returns false, so sax_parse reports a refusal.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  int depth_ = 0;
};

bool libraryAnswer(std::string_view text, LibraryRecorder& recorder) {
  try {
    // strict makes any text after the value an error; an exception that still escapes counts as a
    // refusal too.
    return nlohmann::json::sax_parse(text.begin(), text.end(), &recorder, nlohmann::detail::input_format_t::json,
                                     /*strict=*/true);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Opens and closes depth arrays, so nested(3) is "[[[]]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A string of `count` escaped line breaks between letters: long enough to be handed over in parts.
std::string longEscapedString(int count) {
  // Each round adds the four characters a, b, backslash and n, so 3000 rounds make a 12002-byte
  // token with its quotes.
  std::string text = "\"";
  for (int i = 0; i < count; ++i) text += "ab\\n";
  return text + "\"";
}

struct EventCase {
  const char* desc;
  std::string text;
  bool readable;
};

TEST(JsonEvents, ReadsAndRefusesExactlyAsTheLibraryParser) {
  // Some verdicts are easy to misread: a NUL after a complete value ends the text while one before
  // or inside a value is refused, a byte order mark is accepted only once and only at the very
  // start, and integers past the 64-bit range stay readable, with the logs then requiring both
  // parsers to report the same kind and value.
  const EventCase cases[] = {
      {"an object", R"({"a":[1,"x",null,true,false,{}]})", true},
      {"a bare number", "7", true},
      {"empty text", "", false},
      {"only blanks", " \t\r\n", false},
      {"blanks around", " \t\r\n{}\n ", true},
      {"a form feed is no blank", "{}\f", false},
      {"trailing garbage", "{} x", false},
      {"a second value", "{}{}", false},
      {"a byte order mark", "\xEF\xBB\xBF{\"a\":1}", true},
      {"a byte order mark then blanks", "\xEF\xBB\xBF \n{}", true},
      {"only a byte order mark", "\xEF\xBB\xBF", false},
      {"a broken byte order mark", "\xEF\xBB{}", false},
      {"a byte order mark after a blank", " \xEF\xBB\xBF{}", false},
      {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}", false},
      {"zero and minus zero", "[0,-0,-0.0,0.0]", true},
      {"the 64-bit edges", "[18446744073709551615,9223372036854775807,-9223372036854775808]", true},
      {"past the 64-bit edges", "[18446744073709551616,-9223372036854775809]", true},
      {"fractions and exponents", "[1.5,1E+2,1e-0,2.5e3,-1.25E-2,4.9e-324,2.4e-324]", true},
      {"many digits", "[" + std::string(300, '9') + ",0." + std::string(400, '3') + "]", true},
      {"beyond the doubles", "1e400", false},
      {"below the doubles", "[-1e400]", false},
      {"a number that rounds to zero", "[1e-400,-1e-400]", true},
      {"a huge exponent on a nonzero number", "[1e9999999999]", false},
      {"huge exponents, then a bad text", "[0e9999999999,1e-9999999999,]", false},
      {"a huge exponent, then trailing garbage", "0e9999999999 x", false},
      {"leading zero", "01", false},
      {"a point with no digits", "[1.]", false},
      {"a fraction with no whole part", "[.5]", false},
      {"a plus sign", "[+1]", false},
      {"a minus alone", "[-]", false},
      {"an exponent with no digits", "[1e]", false},
      {"infinity and NaN", "[Infinity,NaN]", false},
      {"a surrogate pair", R"(["\ud83d\ude00"])", true},
      {"a lone low surrogate", R"(["\udc00"])", false},
      {"a lone high surrogate", R"(["\ud800"])", false},
      {"a high surrogate before a letter", R"(["\ud800\u0041"])", false},
      {"two high surrogates", R"(["\ud800\ud800"])", false},
      {"an escaped NUL", R"(["a\u0000b"])", true},
      {"every simple escape", R"(["\"\\\/\b\f\n\r\t"])", true},
      {"an unknown escape", R"(["\x"])", false},
      {"a short unicode escape", R"(["\u12"])", false},
      {"a raw control character", "[\"\x01\"]", false},
      {"a raw DEL", "[\"\x7F\"]", true},
      {"the last code point", "[\"\xF4\x8F\xBF\xBF\"]", true},
      {"beyond the last code point", "[\"\xF4\x90\x80\x80\"]", false},
      {"an overlong slash", "[\"\xC0\xAF\"]", false},
      {"an encoded surrogate", "[\"\xED\xA0\x80\"]", false},
      {"a truncated sequence", "[\"\xE6\x96\"]", false},
      {"a bad byte in a key", "{\"\xFF\":1}", false},
      {"a bad byte outside a string", "[1,\xC3\xA9]", false},
      {"a long escaped string", "[" + longEscapedString(3000) + "]", true},
      {"a long escaped key", "{" + longEscapedString(3000) + ":1}", true},
      {"a long plain string", "[\"" + std::string(100000, 'p') + "\"]", true},
      {"the deepest nesting", nested(kMaxDepth), true},
      {"too deep", nested(kMaxDepth + 1), false},
      {"literals cut short", "[tru]", false},
      {"a capital literal", "[True]", false},
      {"a trailing comma in an array", "[1,]", false},
      {"a trailing comma in an object", R"({"a":1,})", false},
      {"a comment", "/*x*/{}", false},
      {"a line comment", "{}//", false},
      {"a key with no value", R"({"a"})", false},
      {"a key with no colon", R"({"a" 1})", false},
      {"a number as key", "{1:2}", false},
      {"single quotes", "{'a':1}", false},
      {"a member given twice", R"({"a":1,"a":"b"})", true},
      {"an unclosed object", R"({"a":1)", false},
      {"an unclosed string", "[\"abc", false},
      {"a NUL ends the text", std::string("{}\0x", 4), true},
      {"a NUL after a number", std::string("7\0", 2), true},
      {"a NUL inside a string", std::string("[\"a\0\"]", 6), false},
      {"a NUL inside an array", std::string("[1\0]", 4), false},
      {"a NUL first", std::string("\0{}", 3), false},
  };
  for (const auto& c : cases) {
    LibraryRecorder expected;
    EXPECT_EQ(libraryAnswer(c.text, expected), c.readable) << c.desc;
    Recorder read;
    EXPECT_EQ(readEvents(c.text, read), c.readable) << c.desc;
    // Logs are compared only for readable texts; for refused ones only the verdict is checked.
    if (c.readable) {
      EXPECT_EQ(read.text, expected.text) << c.desc;
    }
  }
}

// An exponent beyond 32 bits is refused even where the number is plainly zero, which the other
// library reads: no request or file of ours holds one.
TEST(JsonEvents, RefusesExponentsBeyondThirtyTwoBits) {
  const EventCase cases[] = {
      {"a zero with a huge exponent", "[0e9999999999,-0.0E+99999999999,1]", true},
      {"a huge negative exponent", R"([1,1e-9999999999,{"a":[2]},"s"])", true},
  };
  for (const auto& c : cases) {
    LibraryRecorder expected;
    EXPECT_EQ(libraryAnswer(c.text, expected), c.readable) << c.desc;
    Recorder read;
    // Here the readable flag is only the library's answer; readEvents must refuse both texts.
    EXPECT_FALSE(readEvents(c.text, read)) << c.desc;
  }
}

}  // namespace
}  // namespace vorn::platform::json
