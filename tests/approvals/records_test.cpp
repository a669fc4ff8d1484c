// Reading approval requests and writing approval files and replies.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "approvals/records.h"

namespace vorn::approvals {
namespace {

// The request every reading case starts from, as text and as the record it reads as.
const std::string kEntry = R"({"path":"/Users/a/Library/Caches/x","action":"trash"})";

// Builds a request with the four fixed string members first, then `members` pasted verbatim, then
// a paths array around `entries`. A non-empty `members` must end in a comma. For example,
// requestText("") has no ttlSeconds at all, which is how the "ttlSeconds missing" case is made.
std::string requestText(const std::string& members, const std::string& entries = kEntry) {
  return R"({"planId":"p1","planKind":"clean","appPath":"/Applications/X.app","executor":"cleaner",)" + members +
         R"("paths":[)" + entries + "]}";
}
// The ttl text is spliced in raw, so it can be any JSON token or number spelling, such as "6e1",
// "null" or "1e400". withTtl("60") is exactly the text that reads as baseRequest().
std::string withTtl(const std::string& ttl) { return requestText(R"("ttlSeconds":)" + ttl + ","); }
// Keeps ttlSeconds at 60 and replaces only the array's contents, so `entry` may hold several
// comma-separated entries or a non-object.
std::string withEntry(const std::string& entry) { return requestText(R"("ttlSeconds":60,)", entry); }

// The record withTtl("60") must read as. Aggregate order is planId, planKind, appPath, executor,
// ttlSeconds, paths; each entry is path, action, dev, ino, with an absent dev or ino held as
// nullopt.
ApprovalRequest baseRequest() {
  return ApprovalRequest{"p1", "clean", "/Applications/X.app", "cleaner", 60,
                         {{"/Users/a/Library/Caches/x", "trash", std::nullopt, std::nullopt}}};
}

using Change = std::function<void(ApprovalRequest&)>;

// Pairs a raw text with an edit that turns baseRequest() into the record the reader must return.
struct ReadCase {
  const char* desc;
  std::string text;
  std::optional<Change> expected;  // none: the read fails
};

// Used where the text differs from the base only in ways the reader must ignore: member order,
// unknown members, repeats resolved to the base value, or 60.0 for 60.
const Change kUnchanged = [](ApprovalRequest&) {};

// The base request with an unknown member "pad" in front, padded to exactly `size` bytes.
std::string paddedTo(std::size_t size) {
  // The pad string opens here and is closed by the quote at the start of `tail`, giving
  // {"pad":"ppp…","planId":…}.
  const std::string head = R"({"pad":")";
  // substr(1) drops the base text's opening brace, so the padded text still holds exactly one
  // object.
  const std::string tail = "\"," + withTtl("60").substr(1);
  // `size` must be at least head.size() + tail.size(), or the unsigned subtraction wraps.
  // paddedTo(1048576) yields exactly 1048576 bytes, which reads; one byte more is refused.
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// Cases are grouped: duplicates and ordering, ttl numbers, entry dev/ino, missing or mistyped
// members, then whole-text shape, size and nesting depth.
TEST(ApprovalRequestReading, FollowsTheReadingRules) {
  // 2^64−1, the largest dev or ino accepted; the next integer, 18446744073709551616, is refused.
  const std::string maxU64 = "18446744073709551615";
  // Nesting counts the top object: 63 brackets plus it make 64 levels, which read; 64 brackets
  // make 65, which fail. In "a repeated paths list: a wrong last one fails" the base text loses
  // its closing brace and gains a second "paths" member of the wrong type.
  const ReadCase cases[] = {
      {"the base request", withTtl("60"), kUnchanged},
      {"members in another order",
       R"({"paths":[)" + kEntry +
           R"(],"ttlSeconds":60,"executor":"cleaner","appPath":"/Applications/X.app","planKind":"clean","planId":"p1"})",
       kUnchanged},
      {"unknown members at the top and in an entry are ignored",
       requestText(R"("ttlSeconds":60,"extra":{"deep":[1,{"x":null}]},"PlanId":"other",)",
                   R"({"path":"/Users/a/Library/Caches/x","action":"trash","mode":"0777","tags":[]})"),
       kUnchanged},
      {"an empty appPath reads",
       R"({"planId":"p1","planKind":"clean","appPath":"","executor":"cleaner","ttlSeconds":60,"paths":[)" + kEntry +
           "]}",
       [](ApprovalRequest& r) { r.appPath = ""; }},
      {"an empty paths list reads", requestText(R"("ttlSeconds":60,)", ""), [](ApprovalRequest& r) { r.paths.clear(); }},
      {"texts are not checked by the reader",
       R"({"planId":"a\u0000b","planKind":"CLEAN","appPath":"rel","executor":"","ttlSeconds":-5,"paths":[{"path":"","action":""}]})",
       [](ApprovalRequest& r) {
         r = ApprovalRequest{std::string("a\0b", 3), "CLEAN", "rel", "", -5, {{"", "", {}, {}}}};
       }},
      {"a repeated member: the last one counts", requestText(R"("ttlSeconds":59,"ttlSeconds":61,)"),
       [](ApprovalRequest& r) { r.ttlSeconds = 61; }},
      {"a repeated member: a wrong first one is replaced", requestText(R"("ttlSeconds":"x","ttlSeconds":60,)"),
       kUnchanged},
      {"a repeated member: a wrong last one fails", requestText(R"("ttlSeconds":60,"ttlSeconds":[60],)"),
       std::nullopt},
      {"a repeated paths list: the last one counts",
       R"({"paths":[{"path":1}],"planId":"p1","planKind":"clean","appPath":"/Applications/X.app",)"
       R"("executor":"cleaner","ttlSeconds":60,"paths":[)" + kEntry + "]}",
       kUnchanged},
      {"a repeated paths list: a wrong last one fails",
       requestText(R"("ttlSeconds":60,)") .substr(0, requestText(R"("ttlSeconds":60,)").size() - 1) +
           R"(,"paths":"x"})",
       std::nullopt},
      {"a repeated member in an entry: the last one counts",
       withEntry(R"({"path":["/y"],"path":"/Users/a/Library/Caches/x","dev":1,"dev":null,"action":"trash"})"),
       kUnchanged},
      {"a repeated member in an entry: a wrong last one fails",
       withEntry(R"({"path":"/Users/a/Library/Caches/x","action":"trash","ino":5,"ino":{}})"), std::nullopt},

      {"ttlSeconds 60.0 is a whole number", withTtl("60.0"), kUnchanged},
      {"ttlSeconds 6e1 is a whole number", withTtl("6e1"), kUnchanged},
      {"ttlSeconds at the top of the signed range", withTtl("9223372036854775807"),
       [](ApprovalRequest& r) { r.ttlSeconds = INT64_MAX; }},
      {"ttlSeconds at the bottom of the signed range", withTtl("-9223372036854775808"),
       [](ApprovalRequest& r) { r.ttlSeconds = INT64_MIN; }},
      {"ttlSeconds one above the signed range", withTtl("9223372036854775808"), std::nullopt},
      {"ttlSeconds below the signed range", withTtl("-1e19"), std::nullopt},
      {"ttlSeconds 60.5", withTtl("60.5"), std::nullopt},
      {"ttlSeconds as a string", withTtl(R"("60")"), std::nullopt},
      {"ttlSeconds null", withTtl("null"), std::nullopt},
      {"ttlSeconds true", withTtl("true"), std::nullopt},
      {"ttlSeconds 1e400", withTtl("1e400"), std::nullopt},
      {"ttlSeconds missing", requestText(""), std::nullopt},

      {"dev and ino null are absent", withEntry(R"({"path":"/Users/a/Library/Caches/x","action":"trash","dev":null,"ino":null})"),
       kUnchanged},
      {"dev and ino at the top of the unsigned range",
       withEntry(R"({"path":"/Users/a/Library/Caches/x","action":"trash","dev":)" + maxU64 + R"(,"ino":)" + maxU64 + "}"),
       [](ApprovalRequest& r) { r.paths = {{"/Users/a/Library/Caches/x", "trash", UINT64_MAX, UINT64_MAX}}; }},
      {"dev 0 and ino 1.0", withEntry(R"({"path":"/Users/a/Library/Caches/x","action":"trash","dev":0,"ino":1.0})"),
       [](ApprovalRequest& r) { r.paths = {{"/Users/a/Library/Caches/x", "trash", 0, 1}}; }},
      {"dev one above the unsigned range",
       withEntry(R"({"path":"/x","action":"trash","dev":18446744073709551616})"), std::nullopt},
      {"a negative dev", withEntry(R"({"path":"/x","action":"trash","dev":-1})"), std::nullopt},
      {"a negative ino", withEntry(R"({"path":"/x","action":"trash","ino":-1})"), std::nullopt},
      {"a fractional ino", withEntry(R"({"path":"/x","action":"trash","ino":1.5})"), std::nullopt},
      {"dev as a string", withEntry(R"({"path":"/x","action":"trash","dev":"1"})"), std::nullopt},
      {"an entry without action", withEntry(R"({"path":"/x"})"), std::nullopt},
      {"an entry whose path is null", withEntry(R"({"path":null,"action":"trash"})"), std::nullopt},
      {"an entry that is a string", withEntry(R"("/x")"), std::nullopt},
      {"a good entry and a bad one", withEntry(kEntry + R"(,{"path":1,"action":"trash"})"), std::nullopt},

      {"appPath missing",
       R"({"planId":"p1","planKind":"clean","executor":"cleaner","ttlSeconds":60,"paths":[)" + kEntry + "]}",
       std::nullopt},
      {"appPath null",
       R"({"planId":"p1","planKind":"clean","appPath":null,"executor":"cleaner","ttlSeconds":60,"paths":[)" + kEntry +
           "]}",
       std::nullopt},
      {"planId a number",
       R"({"planId":1,"planKind":"clean","appPath":"","executor":"cleaner","ttlSeconds":60,"paths":[]})", std::nullopt},
      {"paths an object",
       R"({"planId":"p1","planKind":"clean","appPath":"","executor":"cleaner","ttlSeconds":60,"paths":{}})",
       std::nullopt},
      {"paths null",
       R"({"planId":"p1","planKind":"clean","appPath":"","executor":"cleaner","ttlSeconds":60,"paths":null})",
       std::nullopt},

      {"an empty text", "", std::nullopt},
      {"an array", "[" + withTtl("60") + "]", std::nullopt},
      {"a string", R"("planId")", std::nullopt},
      {"two objects", withTtl("60") + withTtl("60"), std::nullopt},
      {"trailing garbage", withTtl("60") + "x", std::nullopt},
      {"a cut-off text", withTtl("60").substr(0, 40), std::nullopt},
      {"a raw control character in a string", R"({"planId":"a)" "\x01" R"(b"})", std::nullopt},
      {"ill-formed UTF-8 in a string",
       R"({"planId":"p1","planKind":"clean","appPath":"","executor":"\xC3\x28","ttlSeconds":60,"paths":[]})",
       std::nullopt},
      {"padded to exactly 1 MiB", paddedTo(1024 * 1024), kUnchanged},
      {"padded to 1 MiB and one byte", paddedTo(1024 * 1024 + 1), std::nullopt},
      {"an unknown member nested 64 levels deep in all",
       requestText(R"("ttlSeconds":60,"x":)" + std::string(63, '[') + std::string(63, ']') + ","), kUnchanged},
      {"an unknown member nested 65 levels deep in all",
       requestText(R"("ttlSeconds":60,"x":)" + std::string(64, '[') + std::string(64, ']') + ","), std::nullopt},
      {"an unknown member nested a million levels deep",
       requestText(R"("ttlSeconds":60,"x":)" + std::string(1000000, '[') + std::string(1000000, ']') + ","),
       std::nullopt},
  };
  // Each case is traced so a failure names its desc.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    auto read = readApprovalRequest(c.text);
    // For refusal cases only emptiness is checked.
    if (!c.expected) {
      EXPECT_FALSE(read.has_value());
      continue;
    }
    // A fresh base copy per case, so one case's edit never leaks into the next.
    ApprovalRequest expected = baseRequest();
    (*c.expected)(expected);
    // ASSERT rather than EXPECT, so *read below is never taken on an empty optional.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, expected);
  }
}

// Field order is schema, planId, planKind, appPath, executor, approvedBy, approvedAt, expiresAt,
// paths. expiresAt is approvedAt + 600, and approvedBy 4294967294 is the largest value
// readApprovedBy accepts.
ExecutionApproval sampleApproval(ApprovalPaths paths) {
  return ExecutionApproval{"vorn.execution_approval.v1", "plan 7", "uninstall", "", "清理器", 4294967294u, 1700000000,
                           1700000600, std::move(paths)};
}

// The expected text shows no whitespace and members in aggregate order. dev and ino are each
// dropped only when absent: ino 0 is written, and UINT64_MAX is written in full digits.
TEST(ExecutionApprovalWriting, IsCompactInTableOrderWithAbsentMembersLeftOut) {
  auto text = writeExecutionApproval(sampleApproval({
      ApprovalPath{"/Library/Caches/a b", "trash", UINT64_MAX, 0},
      ApprovalPath{"/Library/Caches/c", "remove", std::nullopt, std::nullopt},
      ApprovalPath{"/Library/Caches/d", "quarantine", 16777220, std::nullopt},
  }));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            R"({"schema":"vorn.execution_approval.v1","planId":"plan 7","planKind":"uninstall","appPath":"",)"
            R"("executor":"清理器","approvedBy":4294967294,"approvedAt":1700000000,"expiresAt":1700000600,"paths":[)"
            R"({"path":"/Library/Caches/a b","action":"trash","dev":18446744073709551615,"ino":0},)"
            R"({"path":"/Library/Caches/c","action":"remove"},)"
            R"({"path":"/Library/Caches/d","action":"quarantine","dev":16777220}]})");
}

// Entries whose texts need escaping, or are too long to be laid out whole on the stack, are
// written as the value-tree library writes them.
TEST(ExecutionApprovalWriting, WritesEveryEntryAsTheLibraryDoes) {
  // Long enough to exceed any fixed buffer the writer may use, so the long-entry route is taken.
  const std::string longPath = "/Library/Caches/" + std::string(600, 'x');
  // 16 bytes of prefix plus 358 make a 374-byte path.
  const std::string pathThatJustFits = "/Library/Caches/" + std::string(358, 'y');  // with its action, 384 bytes
  // Holds a quote, a backslash, a non-ASCII letter, a line feed and a DEL byte. Whatever escaping
  // the library picks for each is what the writer must match.
  const std::string escaped = "/Library/Caches/\"q\"\\é\n\x7f";
  const ApprovalPath entries[] = {{escaped, "trash", 1, 2},
                                  {"/Library/Caches/a", "re\tmove", std::nullopt, 3},
                                  {longPath, "quarantine", 4, std::nullopt},
                                  {pathThatJustFits, "quarantine", {}, {}}};
  // The same entries go to the writer and into an ordered_json list. ordered_json keeps insertion
  // order, so path, action, dev, ino matches the writer's order.
  ApprovalPaths paths;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ApprovalPath& entry : entries) {
    paths.push_back(entry);
    nlohmann::ordered_json item = {{"path", entry.path}, {"action", entry.action}};
    if (entry.dev) item["dev"] = *entry.dev;
    if (entry.ino) item["ino"] = *entry.ino;
    list.push_back(item);
  }
  // value_or("none") turns a failed write into a plain mismatch instead of dereferencing an empty
  // optional.
  const std::string text = writeExecutionApproval(sampleApproval(paths)).value_or("none");
  // list.dump() with no indent is the library's compact form. ends_with checks the whole paths
  // array plus the closing brace.
  EXPECT_TRUE(text.ends_with(R"("paths":)" + list.dump() + "}")) << text;
}

// A null dev reads as absent, so the first entry is written with ino only. The unknown "note"
// member is dropped rather than carried into the file.
TEST(ExecutionApprovalWriting, CarriesARequestsEntriesAsRead) {
  auto request = readApprovalRequest(withEntry(
      R"({"path":"/a","action":"trash","dev":null,"ino":18446744073709551615,"note":"x"},{"path":"/b","action":"remove","dev":7})"));
  ASSERT_TRUE(request.has_value());
  auto text = writeExecutionApproval(sampleApproval(request->paths));
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(R"("paths":[{"path":"/a","action":"trash","ino":18446744073709551615},)"
                       R"({"path":"/b","action":"remove","dev":7}]})"),
            std::string::npos)
      << *text;
}

// An empty list is written as [], not omitted.
TEST(ExecutionApprovalWriting, WritesAnEmptyListAndFailsOnTextThatIsNotUtf8) {
  const std::string text = writeExecutionApproval(sampleApproval({})).value_or("none");
  EXPECT_TRUE(text.ends_with(R"("expiresAt":1700000600,"paths":[]})")) << text;
  auto broken = sampleApproval({});
  // A lone 0xFF byte is not UTF-8, so the whole write yields nullopt instead of partial text.
  broken.executor = "\xFF";
  EXPECT_EQ(writeExecutionApproval(broken), std::nullopt);
}

// approvedBy is nullopt where no uid may be taken from the text.
struct ApprovedByCase {
  const char* desc;
  std::string text;
  std::optional<std::uint32_t> approvedBy;
};

// Who approved a file decides who may replace it, so only a whole uid counts; anything else is
// left to the caller (which takes a file of root's without one as root's).
TEST(ApprovedByReading, TakesOnlyAUidFromAnApprovalsText) {
  // The first case round-trips the writer's own output, so reader and writer agree on the member.
  // approvedBy nested inside paths is ignored; only the top level counts. 4294967295 is (uid_t)-1.
  // The cut-short text fails even though approvedBy comes before the cut, so the whole document
  // must parse.
  const ApprovedByCase cases[] = {
      {"a written approval", *writeExecutionApproval(sampleApproval({{"/a", "trash", {}, {}}})), 4294967294u},
      {"root", R"({"approvedBy":0})", 0u},
      {"a user", R"({"schema":"x","approvedBy":1000,"paths":[{"approvedBy":5}]})", 1000u},
      {"an approval of an older version", R"({"schema":"vorn.execution_approval.v1","expiresAt":1})", std::nullopt},
      {"null", R"({"approvedBy":null})", std::nullopt},
      {"the id that names no user", R"({"approvedBy":4294967295})", std::nullopt},
      {"beyond 32 bits", R"({"approvedBy":4294967296})", std::nullopt},
      {"negative", R"({"approvedBy":-1})", std::nullopt},
      {"a text", R"({"approvedBy":"0"})", std::nullopt},
      {"a fraction", R"({"approvedBy":0.5})", std::nullopt},
      {"no JSON object", "[0]", std::nullopt},
      {"cut short", R"({"approvedBy":1000,"paths":[)", std::nullopt},
  };
  // Each expectation is tagged with its desc instead of a scoped trace.
  for (const auto& c : cases) {
    EXPECT_EQ(readApprovedBy(c.text), c.approvedBy) << c.desc;
  }
}

// A nullopt text means the response cannot be written at all.
struct ResponseCase {
  const char* desc;
  ApprovalResponse response;
  std::optional<std::string> text;
};

TEST(ApprovalResponseWriting, WritesOkThenPathOrError) {
  const ResponseCase cases[] = {
      {"success", {true, "/Library/Application Support/Vorn/Approvals/p 1.json", std::nullopt},
       R"({"ok":true,"path":"/Library/Application Support/Vorn/Approvals/p 1.json"})"},
      {"refusal", {false, std::nullopt, "路径或 action 非法：/a\nb"}, R"({"ok":false,"error":"路径或 action 非法：/a\nb"})"},
      {"refusal naming a path with a NUL", {false, std::nullopt, std::string("/a\0b", 4)},
       R"({"ok":false,"error":"/a\u0000b"})"},
      {"text that is not UTF-8", {false, std::nullopt, "\xC0\xAF"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // std::optional comparison covers both the written text and the failure.
    EXPECT_EQ(writeApprovalResponse(c.response), c.text);
  }
}

}  // namespace
}  // namespace vorn::approvals
