#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorn::platform {
namespace {

// The definition as text: "/" itself, or a path that, once "/" is put at both its ends (one at
// the front only when it has none), holds no "//", "/./" or "/../".
bool standardByDefinition(std::string_view path) {
  if (path == "/") return true;
  const std::string framed = (path.starts_with('/') ? "" : "/") + std::string(path) + "/";
  return framed.find("//") == std::string::npos && framed.find("/./") == std::string::npos &&
         framed.find("/../") == std::string::npos;
}

TEST(StandardForm, NamedCases) {
  struct Case {
    const char* desc;
    const char* path;
    bool standard;
  };
  const Case cases[] = {
      {"the root", "/", true},
      {"an empty path", "", false},
      {"a relative name", "a/b", true},
      {"names that begin with dots", "/a/.hidden/..x/...", true},
      {"a doubled slash", "/Library//Caches", false},
      {"a trailing slash", "/Library/Caches/", false},
      {"a dot segment", "/Library/./Caches", false},
      {"a dot-dot segment", "/Library/../Caches", false},
      {"a trailing dot-dot", "/Library/Application Support/..", false},
      {"a leading dot segment", "./a", false},
      {"a slash and dot on a word's edge", "/abcdefg/.", false},
      {"a doubled slash on a word's edge", "/abcdefg//h", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isStandardForm(c.path), c.standard) << c.desc;
}

// Every text of "/", "." and "a" up to 11 bytes, alone and behind a few prefixes: the segment
// reading never disagrees with the definition.
TEST(StandardForm, AgreesWithTheDefinitionOnEveryShortText) {
  const std::string prefixes[] = {"", "/abc", "/abcdefghij", "/abcdefghijklmno", "/abcdefghijklmnopqrstu"};
  for (int length = 0; length <= 11; ++length) {
    int count = 1;
    for (int i = 0; i < length; ++i) count *= 3;
    for (int n = 0; n < count; ++n) {
      std::string text;
      for (int i = 0, rest = n; i < length; ++i, rest /= 3) text += "/.a"[rest % 3];
      for (const std::string& prefix : prefixes) {
        const std::string path = prefix + text;
        ASSERT_EQ(isStandardForm(path), standardByDefinition(path)) << '"' << path << '"';
      }
    }
  }
}

}  // namespace
}  // namespace vorn::platform
