// Reading the quarantining request: all six members required, strictly typed.

#include "quarantine/request.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::quarantine {
namespace {

// The repeated path is kept twice as given, the non-ASCII app name comes through unchanged, and
// the unknown member "other" is passed over even though it is null.
TEST(QuarantineRequest, ReadsAllSixMembers) {
  auto request = decodeQuarantineRequest(
      R"({"paths":["/Library/Caches/a","/Library/Caches/a"],"bundleId":"com.example.app","appName":"示例",)"
      R"("appPath":"/Applications/Example.app","uid":501,"verifyTeamPaths":["/Library/LaunchDaemons/x.plist"],)"
      R"("other":null})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->paths, (std::vector<std::string>{"/Library/Caches/a", "/Library/Caches/a"}));
  EXPECT_EQ(request->bundleId, "com.example.app");
  EXPECT_EQ(request->appName, "示例");
  EXPECT_EQ(request->appPath, "/Applications/Example.app");
  EXPECT_EQ(request->uid, 501u);
  EXPECT_EQ(request->verifyTeamPaths, (std::vector<std::string>{"/Library/LaunchDaemons/x.plist"}));
}

// The valid payload below with member `replaced` left out, and `member` (a "name":value text) added.
std::string payloadWith(const std::string& replaced, const std::string& member) {
  // Each of the six members with a small valid value, in the order they are written; a uid of 0
  // and an empty verifyTeamPaths list are accepted as they are.
  const std::pair<const char*, const char*> members[] = {
      {"paths", R"(["/Library/Caches/a"])"}, {"bundleId", R"("b")"},     {"appName", R"("n")"},
      {"appPath", R"("/A.app")"},            {"uid", "0"},                {"verifyTeamPaths", "[]"},
  };
  std::string text = "{";
  for (const auto& [name, value] : members) {
    // The replacement takes the dropped member's place, so member order is kept; an empty `member`
    // leaves the member out, and a `replaced` that names no member, such as "", gives the full
    // payload.
    if (replaced == name) {
      if (!member.empty()) text += member + ",";
      continue;
    }
    text += std::string("\"") + name + "\":" + value + ",";
  }
  // Every member is written with a trailing comma, so the last comma becomes the closing brace:
  // "...\"verifyTeamPaths\":[]," ends as "...[]}".
  text.back() = '}';
  return text;
}

TEST(QuarantineRequest, RefusesWhatIsNotARequest) {
  struct Case {
    const char* desc;
    std::string replaced;
    std::string member;
    bool valid;
  };
  // The cases pin these rules: uid must be a whole number from 0 to 4294967295, so it fits in 32
  // unsigned bits, and 501.0 counts as whole. Of a repeated member only the last one is judged.
  // Nesting counts the outer object as one level, so "x" with 63 brackets is 64 levels in all and
  // is accepted, while 64 brackets is 65 and is refused.
  const Case cases[] = {
      {"all members", "", "", true},
      {"uid 4294967295", "uid", R"("uid":4294967295)", true},
      {"uid written as a whole float", "uid", R"("uid":501.0)", true},
      {"empty texts and lists", "paths", R"("paths":[])", true},

      {"paths missing", "paths", "", false},
      {"bundleId missing", "bundleId", "", false},
      {"appName missing", "appName", "", false},
      {"appPath missing", "appPath", "", false},
      {"uid missing", "uid", "", false},
      {"verifyTeamPaths missing", "verifyTeamPaths", "", false},
      {"uid -1", "uid", R"("uid":-1)", false},
      {"uid 4294967296", "uid", R"("uid":4294967296)", false},
      {"uid 1.5", "uid", R"("uid":1.5)", false},
      {"uid a text", "uid", R"("uid":"501")", false},
      {"uid null", "uid", R"("uid":null)", false},
      {"uid true", "uid", R"("uid":true)", false},
      {"null in paths", "paths", R"("paths":["/Library/Caches/a",null])", false},
      {"a number in verifyTeamPaths", "verifyTeamPaths", R"("verifyTeamPaths":[1])", false},
      {"paths a text", "paths", R"("paths":"/Library/Caches/a")", false},
      {"paths null", "paths", R"("paths":null)", false},
      {"bundleId null", "bundleId", R"("bundleId":null)", false},
      {"appName a number", "appName", R"("appName":1)", false},
      {"appPath a list", "appPath", R"("appPath":["/A.app"])", false},
      {"verifyTeamPaths an object", "verifyTeamPaths", R"("verifyTeamPaths":{})", false},

      {"a repeated member: a wrong first one is replaced", "uid", R"("uid":"x","uid":7)", true},
      {"a repeated member: a wrong last one fails", "uid", R"("uid":7,"uid":null)", false},
      {"a repeated list: a wrong first one is replaced", "paths", R"("paths":[1],"paths":["/Library/Caches/a"])", true},
      {"a repeated list: a wrong last one fails", "paths", R"("paths":["/Library/Caches/a"],"paths":[[]])", false},
      {"an unknown member 64 levels deep in all", "uid", R"("uid":0,"x":)" + std::string(63, '[') + std::string(63, ']'), true},
      {"an unknown member 65 levels deep in all", "uid", R"("uid":0,"x":)" + std::string(64, '[') + std::string(64, ']'), false},
  };
  // Only success or failure is compared, not the decoded values; the description and payload are
  // printed when they differ.
  for (const auto& c : cases) {
    const std::string payload = payloadWith(c.replaced, c.member);
    EXPECT_EQ(decodeQuarantineRequest(payload).has_value(), c.valid) << c.desc << ": " << payload;
  }
}

// The text must be exactly one JSON object: "cut short" keeps the first 20 bytes,
// {"paths":["/Library/, ending inside a string, and anything after a complete object is refused.
TEST(QuarantineRequest, RefusesTextsThatAreNoObject) {
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "paths"},
      {"empty", ""},
      {"an array", "[]"},
      {"a text", R"("x")"},
      {"null", "null"},
      {"cut short", payloadWith("", "").substr(0, 20)},
      {"an object followed by more", payloadWith("", "") + "{}"},
  };
  for (const auto& [desc, payload] : cases) {
    EXPECT_FALSE(decodeQuarantineRequest(payload)) << desc;
  }
}

// A request for `paths` copies of one path, with an unknown member "pad" padding it to `size`
// bytes when `size` is not zero.
std::string requestOf(std::size_t paths, std::size_t size = 0) {
  // The list holds no leading comma, so one path gives ["/Library/Caches/a"].
  std::string list;
  for (std::size_t i = 0; i < paths; ++i) list += std::string(i == 0 ? "" : ",") + R"("/Library/Caches/a")";
  const std::string body =
      R"("paths":[)" + list + R"(],"bundleId":"b","appName":"a","appPath":"","uid":0,"verifyTeamPaths":[]})";
  if (size == 0) return "{" + body;
  const std::string head = R"({"pad":")";
  // The pad fills what is left after the 8-byte head {"pad":", the 2 bytes of the closing quote
  // and comma, and the body, so the result is exactly `size` bytes; `size` must be at least those
  // three together.
  return head + std::string(size - head.size() - 2 - body.size(), 'p') + "\"," + body;
}

// Limits of 4096 paths and 1 MiB of text. Padding goes through an unknown member, so only the byte
// count changes between the accepted and the refused request.
TEST(QuarantineRequest, LimitsOfPathsAndBytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  auto most = decodeQuarantineRequest(requestOf(4096));
  ASSERT_TRUE(most);
  EXPECT_EQ(most->paths.size(), 4096u);
  EXPECT_FALSE(decodeQuarantineRequest(requestOf(4097)));
  EXPECT_FALSE(decodeQuarantineRequest(requestOf(20000)));

  const std::string exact = requestOf(1, kMiB);
  // This guards the arithmetic of requestOf, so the boundary being tested really is 1,048,576
  // bytes.
  ASSERT_EQ(exact.size(), kMiB);
  EXPECT_TRUE(decodeQuarantineRequest(exact));
  EXPECT_FALSE(decodeQuarantineRequest(requestOf(1, kMiB + 1)));
}

// Like payloadWith's arguments, but the member's name is taken from the member text itself.
struct BoundCase {
  const char* desc;
  std::string member;  // replaces the member of the same name
  bool readable;
};

// Every manifest and every listing record keeps the names a request gives, so they are bounded
// as the request arrives: at the bound, and one byte past it.
TEST(QuarantineRequest, IntakeBoundsOfTheNamesKept) {
  // The descriptions take this bound to be 1,024 bytes, and bundleId is held to the same bound as
  // appName.
  const std::string atBound(kMaxAppNameBytes, 'a');
  const std::string pastBound(kMaxAppNameBytes + 1, 'a');
  // 341 characters of three bytes and one of one: 1,024 bytes, or 1,025 with one more byte.
  std::string wide;
  for (int i = 0; i < 341; ++i) wide += "名";
  const BoundCase cases[] = {
      {"bundleId of 1,024 bytes", R"("bundleId":")" + atBound + '"', true},
      {"bundleId of 1,025 bytes", R"("bundleId":")" + pastBound + '"', false},
      {"appName of 1,024 bytes", R"("appName":")" + atBound + '"', true},
      {"appName of 1,025 bytes", R"("appName":")" + pastBound + '"', false},
      {"appName of 1,024 bytes in wide characters", R"("appName":")" + wide + "a\"", true},
      {"appName of 1,025 bytes in wide characters", R"("appName":")" + wide + "ab\"", false},
      // The bound counts the text read, not the escapes that wrote it.
      {"appName of 1,024 bytes written with escapes", R"("appName":")" + [] {
         std::string text;
         for (std::size_t i = 0; i < kMaxAppNameBytes; ++i) text += "\\u0061";
         return text;
       }() + '"',
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // Takes the text between the first two quotes, for example appName from "appName":"…", so
    // payloadWith swaps the member it names.
    const std::string name = c.member.substr(1, c.member.find('"', 1) - 1);
    EXPECT_EQ(decodeQuarantineRequest(payloadWith(name, c.member)).has_value(), c.readable);
  }
}

}  // namespace
}  // namespace vorn::quarantine
