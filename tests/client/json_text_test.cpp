// vornctl's small JSON reader and printer, against the helper's reply shapes and broken texts.

#include "json_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vornctl {
namespace {

// The Span views the string's bytes without copying and stays valid only while the string lives.
Span spanOf(const std::string& text) { return {text.data(), text.size()}; }

// printPretty writes to a FILE*, so its output is captured with POSIX open_memstream, which fills
// `buffer` and `size` on fclose. The buffer comes from malloc and is released with free.
std::string pretty(const std::string& text) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  printPretty(spanOf(text), out);
  std::fclose(out);
  std::string printed(buffer, size);
  std::free(buffer);
  return printed;
}

TEST(JsonText, TellsJsonFromOtherText) {
  struct Case {
    const char* desc;
    std::string text;
    bool json;
  };
  // isJson accepts one whole JSON value with blanks around it, and a bare number counts. Empty or
  // blank text and a second value are refused. Nesting is allowed up to exactly kMaxJsonDepth
  // brackets, and one more is refused.
  const Case cases[] = {
      {"a quarantine reply", R"({"restored":[],"failed":[],"error":"无效的隔离目录"})", true},
      {"nested, with blanks", " {\"a\" : [1, -2.5e+3, true, false, null, {\"b\":{}}]}\n", true},
      {"escapes", R"(["\"\\\/\b\f\n\r\t\u00e9"])", true},
      {"the version", "5", true},
      {"a tool's output", "diskutil: invalid user id: \"abc\"\n", false},
      {"empty", "", false},
      {"blanks only", " \n", false},
      {"two values", "{} {}", false},
      {"unclosed object", R"({"a":1)", false},
      {"unclosed string", R"({"a":"b})", false},
      {"trailing comma", "[1,]", false},
      {"missing colon", R"({"a" 1})", false},
      {"a key that is no string", "{a:1}", false},
      {"mismatched brackets", "[1}", false},
      {"leading zero", "[01]", false},
      {"bad escape", R"(["\x"])", false},
      {"short unicode escape", R"(["\u12"])", false},
      {"raw control character", std::string("[\"a\x01\"]"), false},
      {"a word cut short", "[tru]", false},
      {"deep but allowed", std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), true},
      {"deeper than allowed", std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), false},
      {"a million brackets", std::string(1000000, '['), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isJson(spanOf(c.text)), c.json) << c.desc;
}

TEST(JsonText, FindsTopLevelMembersOnly) {
  // memberOf looks only at the outer object's keys. "error" exists inside "moved" yet is not
  // found, and "quarantin", a prefix of a key, matches nothing.
  const std::string reply =
      R"({"quarantine":"/q","moved":[{"from":"/a","to":"/b","error":"inner"}],"failed":[],"ok" : false ,"deleted":true})";
  auto member = [&](const char* name) {
    // A null data pointer marks a missing member. Otherwise the span covers the raw value text,
    // quotes and brackets included, without the blanks around it, as "ok" : false shows.
    const Span value = memberOf(spanOf(reply), name);
    return value.data == nullptr ? std::string("<none>") : std::string(value.data, value.size);
  };
  EXPECT_EQ(member("quarantine"), R"("/q")");
  EXPECT_EQ(member("moved"), R"([{"from":"/a","to":"/b","error":"inner"}])");
  EXPECT_EQ(member("error"), "<none>") << "a nested member is no top-level one";
  EXPECT_EQ(member("ok"), "false");
  EXPECT_EQ(member("deleted"), "true");
  EXPECT_EQ(member("quarantin"), "<none>");
  EXPECT_EQ(member(""), "<none>");
  EXPECT_TRUE(isLiteral(memberOf(spanOf(reply), "ok"), "false"));
  // "failed" is [] and "moved" holds one object, so only "moved" is a non-empty array.
  EXPECT_FALSE(isNonEmptyArray(memberOf(spanOf(reply), "failed")));
  EXPECT_TRUE(isNonEmptyArray(memberOf(spanOf(reply), "moved")));
  EXPECT_EQ(memberOf(spanOf(std::string("[1]")), "a").data, nullptr) << "an array has no members";
}

TEST(JsonText, PrintsIndented) {
  struct Case {
    const char* desc;
    std::string text;
    std::string printed;
  };
  // Printing indents two spaces per level and puts ": " after each key. It keeps empty containers
  // as [] or {} even when they held blanks, leaves string contents untouched and adds no final
  // newline.
  const Case cases[] = {
      {"a scalar", "5", "5"},
      {"empty containers stay on their line", R"({"records":[],"x":{ }})",
       "{\n  \"records\": [],\n  \"x\": {}\n}"},
      {"nesting", R"({"failed":[{"path":"/a","reason":"目标已存在，未覆盖"}],"n":-1})",
       "{\n  \"failed\": [\n    {\n      \"path\": \"/a\",\n      \"reason\": \"目标已存在，未覆盖\"\n    }\n  ],\n"
       "  \"n\": -1\n}"},
      {"blanks and punctuation inside strings are kept", R"(["a, b: {c}", "\"[\"" ])",
       "[\n  \"a, b: {c}\",\n  \"\\\"[\\\"\"\n]"},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty(c.text), c.printed) << c.desc;
}

}  // namespace
}  // namespace vornctl
