// The manifest records: strict reading, compact writing in declared order, and the run's reply.

#include "quarantine/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "quarantine/leftovers_reply.h"
#include "quarantine/store.h"

namespace vorn::quarantine {
namespace {

const std::string kManifestText =
    R"({"schema":"vorn.quarantine_manifest.v1","createdBy":1000,"createdAt":"2024-06-10T14:37:25Z",)"
    R"("appBundleId":"com.example.app",)"
    R"("appName":"示例 App","moved":[{"from":"/Library/Caches/a","to":"/Q/1-U-a"}],)"
    R"("failed":[{"path":"/etc/x","reason":"不在允许的 /Library 子树"}]})";

// Aggregate initialisation in member order: schema, createdAt, appBundleId, appName, moved,
// failed, createdBy. The written text still puts createdBy right after schema, so the order of the
// text does not follow the order of these members.
QuarantineManifest sampleManifest() {
  return {"vorn.quarantine_manifest.v1",
          "2024-06-10T14:37:25Z",
          "com.example.app",
          "示例 App",
          {{"/Library/Caches/a", "/Q/1-U-a"}},
          {{"/etc/x", "不在允许的 /Library 子树"}},
          1000};
}

TEST(QuarantineRecords, WritesCompactRawUtf8InDeclaredOrder) {
  EXPECT_EQ(records::encodeManifest(sampleManifest()), kManifestText);
}

TEST(QuarantineRecords, WritesEmptyListsAndEmptyTexts) {
  // createdBy is left out of the initialiser, yet the expected text still holds it, as 0. Empty
  // texts are written as "" and empty lists as [], never dropped.
  QuarantineManifest manifest{"s", "t", "", "", {}, {}};
  EXPECT_EQ(records::encodeManifest(manifest),
            R"({"schema":"s","createdBy":0,"createdAt":"t","appBundleId":"","appName":"","moved":[],"failed":[]})");
}

TEST(QuarantineRecords, CannotEncodeInvalidUtf8) {
  QuarantineManifest manifest = sampleManifest();
  // 0xFF can never appear in UTF-8, so the encoder must refuse with nullopt rather than write an
  // escaped or broken text.
  manifest.appName = "\xFF";
  EXPECT_EQ(records::encodeManifest(manifest), std::nullopt);
}

TEST(QuarantineRecords, ReadsWhatItWrites) {
  // A round trip through decode and encode must give the same bytes, so nothing read is lost,
  // reordered or re-escaped.
  auto manifest = records::decodeManifest(kManifestText);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(records::encodeManifest(*manifest), kManifestText);
}

// The folder an item came from rides in the manifest's moved record, never in a reply, and comes
// back from a read exactly as written: all of it, part of it or none.
TEST(QuarantineRecords, KeepTheFolderAnItemCameFromInTheManifestOnly) {
  // The first record carries all four folder numbers. fromIno is the largest 64-bit unsigned
  // value, which checks that it is written in full and not through a signed or floating type.
  QuarantineMoved whole{"/Library/Caches/a", "/Q/1-U-a"};
  whole.fromDev = 2049;
  whole.fromIno = 18446744073709551615u;
  whole.fromBirthSec = 1700000000;
  whole.fromBirthNsec = 999999999;
  // The second record has a device and an inode but no birth time. The third has no folder numbers
  // at all, and the text shows that members which are not set are left out instead of being
  // written as null.
  QuarantineMoved noBirth{"/Library/Caches/b", "/Q/1-U-b"};
  noBirth.fromDev = 53;
  noBirth.fromIno = 7;
  const QuarantineMoved none{"/Library/Caches/c", "/Q/1-U-c"};
  QuarantineManifest manifest = sampleManifest();
  manifest.moved = {whole, noBirth, none};

  const std::string text = *records::encodeManifest(manifest);
  EXPECT_EQ(text,
            R"({"schema":"vorn.quarantine_manifest.v1","createdBy":1000,"createdAt":"2024-06-10T14:37:25Z",)"
            R"("appBundleId":"com.example.app",)"
            R"("appName":"示例 App","moved":[{"from":"/Library/Caches/a","to":"/Q/1-U-a","fromDev":2049,)"
            R"("fromIno":18446744073709551615,"fromBirthSec":1700000000,"fromBirthNsec":999999999},)"
            R"({"from":"/Library/Caches/b","to":"/Q/1-U-b","fromDev":53,"fromIno":7},)"
            R"({"from":"/Library/Caches/c","to":"/Q/1-U-c"}],)"
            R"("failed":[{"path":"/etc/x","reason":"不在允许的 /Library 子树"}]})");
  // The read must give back all three records equal, including which folder members were absent.
  auto read = records::decodeManifest(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->moved, manifest.moved);

  // The run's reply built from the same records drops every folder member and keeps only from and
  // to. It writes the empty failed and bootout lists as [] and leaves out quarantine and manifest,
  // which are not set.
  QuarantineResponse response;
  response.moved = manifest.moved;
  EXPECT_EQ(SystemQuarantine::encode(response),
            R"({"moved":[{"from":"/Library/Caches/a","to":"/Q/1-U-a"},{"from":"/Library/Caches/b","to":"/Q/1-U-b"},)"
            R"({"from":"/Library/Caches/c","to":"/Q/1-U-c"}],"failed":[],"bootout":[]})");
}

// One text for decodeManifest, with readable telling whether a value must come back.
struct ReadCase {
  const char* desc;
  std::string text;
  bool readable;
};

TEST(QuarantineRecords, ReadsStrictly) {
  // These fragments are joined into manifests. head has no createdBy, so the complete case also
  // shows that the member may be absent.
  const std::string moved = R"("moved":[{"from":"/a","to":"/b"}])";
  const std::string failed = R"("failed":[{"path":"/c","reason":"r"}])";
  const std::string head = R"("schema":"x","createdAt":"t","appBundleId":"","appName":"n")";
  auto object = [](const std::string& members) { return "{" + members + "}"; };
  // Reading tolerates member order, unknown members at both levels, any schema text and \/
  // escapes. It rejects a missing or mistyped required member, null in place of a text or list, a
  // record of the wrong shape, a non-object top level and anything trailing the object. Folder
  // numbers may be null, but a text or a negative number makes the whole manifest unreadable.
  const ReadCase cases[] = {
      {"complete", object(head + "," + moved + "," + failed), true},
      {"members in another order", object(failed + "," + moved + "," + head), true},
      {"an additional member", object(head + "," + moved + "," + failed + R"(,"extra":[1,{}])"), true},
      {"additional members in records",
       object(head + R"(,"moved":[{"from":"/a","to":"/b","x":1}],"failed":[{"path":"/c","reason":"r","y":null}])"),
       true},
      {"an unchecked schema", object(R"("schema":"other","createdAt":"","appBundleId":"","appName":"",)" + moved +
                                     "," + failed),
       true},
      {"escaped slashes", object(R"("schema":"x","createdAt":"t","appBundleId":"","appName":"n",)"
                                 R"("moved":[{"from":"\/a","to":"\/b"}],"failed":[])"),
       true},

      {"failed missing", object(head + "," + moved), false},
      {"moved null", object(head + R"(,"moved":null,)" + failed), false},
      {"schema missing", object(R"("createdAt":"t","appBundleId":"","appName":"n",)" + moved + "," + failed), false},
      {"createdAt a number", object(R"("schema":"x","createdAt":1,"appBundleId":"","appName":"n",)" + moved + "," +
                                    failed),
       false},
      {"appBundleId null", object(R"("schema":"x","createdAt":"t","appBundleId":null,"appName":"n",)" + moved + "," +
                                  failed),
       false},
      {"appName missing", object(R"("schema":"x","createdAt":"t","appBundleId":"",)" + moved + "," + failed), false},
      {"moved an object", object(head + R"(,"moved":{},)" + failed), false},
      {"a moved record without to", object(head + R"(,"moved":[{"from":"/a"}],)" + failed), false},
      {"a moved record with its folder",
       object(head + R"(,"moved":[{"from":"/a","to":"/b","fromDev":1,"fromIno":2,"fromBirthSec":3,"fromBirthNsec":4}],)" +
              failed),
       true},
      {"a moved record whose folder's numbers are null",
       object(head + R"(,"moved":[{"from":"/a","to":"/b","fromDev":null,"fromIno":null}],)" + failed), true},
      {"a moved record whose folder's inode is a text",
       object(head + R"(,"moved":[{"from":"/a","to":"/b","fromDev":1,"fromIno":"2"}],)" + failed), false},
      {"a moved record whose folder's device is negative",
       object(head + R"(,"moved":[{"from":"/a","to":"/b","fromDev":-1,"fromIno":2}],)" + failed), false},
      {"a moved record with a null from", object(head + R"(,"moved":[{"from":null,"to":"/b"}],)" + failed), false},
      {"a failed record with a numeric reason", object(head + "," + moved + R"(,"failed":[{"path":"/c","reason":2}])"),
       false},
      {"a failed record that is a text", object(head + "," + moved + R"(,"failed":["/c"])"), false},
      {"a null record", object(head + "," + moved + R"(,"failed":[null])"), false},
      {"a top-level array", "[" + object(head + "," + moved + "," + failed) + "]", false},
      {"not JSON", "manifest", false},
      {"empty", "", false},
      {"two objects", object(head + "," + moved + "," + failed) + "{}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records::decodeManifest(c.text).has_value(), c.readable) << c.desc << ": " << c.text;
  }
}

// One value of "createdBy" with the creator it must yield. A value that is out of range or of the
// wrong type makes both the full read and creatorIn give nullopt.
struct CreatorCase {
  const char* desc;
  std::string member;  // the "createdBy" member, or empty for none
  std::optional<std::uint32_t> creator;  // none: the manifest is unreadable, and counts for nobody
};

// "createdBy" is optional and names a user id; the store's count reads it from the first pieces of
// a manifest alone, and agrees with the whole read.
TEST(QuarantineRecords, CreatorIsAnOptionalUserId) {
  // Everything after createdBy. schema is prefixed separately so that the member always sits right
  // after it.
  const std::string rest = R"("createdAt":"t","appBundleId":"","appName":"n","moved":[],"failed":[])";
  // Absent or null both mean 0. Values must be whole and within 0 to 4294967295, so 4294967296,
  // -1, 1.5, a quoted number or an object all reject the manifest.
  const CreatorCase cases[] = {
      {"none: root's", "", 0},
      {"null: root's", R"("createdBy":null,)", 0},
      {"a user", R"("createdBy":1000,)", 1000},
      {"the largest user id", R"("createdBy":4294967295,)", 4294967295u},
      {"root by name", R"("createdBy":0,)", 0},
      {"past 32 bits", R"("createdBy":4294967296,)", std::nullopt},
      {"negative", R"("createdBy":-1,)", std::nullopt},
      {"a fraction", R"("createdBy":1.5,)", std::nullopt},
      {"a text", R"("createdBy":"1000",)", std::nullopt},
      {"an object", R"("createdBy":{"uid":1000},)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const std::string text = R"({"schema":"x",)" + c.member + rest + "}";
    auto manifest = records::decodeManifest(text);
    // Readability and an expected creator must agree in every case, so a bad createdBy fails the
    // whole decode.
    ASSERT_EQ(manifest.has_value(), c.creator.has_value());
    if (manifest) {
      EXPECT_EQ(manifest->createdBy, *c.creator);
    }
    // Read in pieces of every size, the count's reader finds the same creator.
    for (std::size_t size : {std::size_t{1}, std::size_t{7}, text.size()}) {
      std::vector<std::string_view> pieces;
      // Slices the text into pieces of the given size with the last one shorter. For example, a
      // 100-byte text at size 7 gives fourteen pieces of 7 and one of 2, so tokens are cut mid-way
      // and creatorIn must join them across piece borders.
      for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(std::string_view(text).substr(at, size));
      EXPECT_EQ(store::creatorIn(pieces), c.creator) << size;
    }
  }
  // A member of a record by that name is not the manifest's.
  const std::string nested = R"({"schema":"x","moved":[{"from":"/a","to":"/b","createdBy":7}],"createdBy":8})";
  const std::string_view whole[] = {nested};
  EXPECT_EQ(store::creatorIn(whole), 8u);
  // The count reads no further than the member: what follows it is never looked at.
  const std::string_view cut[] = {R"({"schema":"x","createdBy":1000,)", "not JSON at all"};
  EXPECT_EQ(store::creatorIn(cut), 1000u);
  // A manifest as the store writes it names its creator within its first bytes.
  const auto written = records::encodeManifest(sampleManifest());
  ASSERT_TRUE(written);
  const std::string_view start[] = {std::string_view(*written).substr(0, 64)};
  EXPECT_EQ(store::creatorIn(start), 1000u);
}

// Every member is set here, which fixes the reply's order: quarantine, manifest, moved, failed,
// bootout, then error.
TEST(QuarantineResponse, EncodesPresentMembersInOrder) {
  QuarantineResponse response;
  response.quarantine = "/Q/d";
  response.manifest = "/Q/d/manifest.json";
  response.moved = {{"/a", "/Q/d/U-a"}};
  response.failed = {{"/b", "是符号链接"}};
  response.bootout = {"/Library/LaunchDaemons/x.plist: ok"};
  EXPECT_EQ(SystemQuarantine::encode(response),
            R"({"quarantine":"/Q/d","manifest":"/Q/d/manifest.json","moved":[{"from":"/a","to":"/Q/d/U-a"}],)"
            R"("failed":[{"path":"/b","reason":"是符号链接"}],"bootout":["/Library/LaunchDaemons/x.plist: ok"]})");
  // Setting error appends it last and leaves the rest of the text byte for byte the same.
  response.error = "manifest 写入失败：No space left on device";
  EXPECT_EQ(SystemQuarantine::encode(response),
            R"({"quarantine":"/Q/d","manifest":"/Q/d/manifest.json","moved":[{"from":"/a","to":"/Q/d/U-a"}],)"
            R"("failed":[{"path":"/b","reason":"是符号链接"}],"bootout":["/Library/LaunchDaemons/x.plist: ok"],)"
            R"("error":"manifest 写入失败：No space left on device"})");
}

TEST(QuarantineResponse, FailureCarriesOnlyTheErrorAndEmptyLists) {
  // A failure reply has no quarantine or manifest, but still holds the three lists, empty, before
  // the error.
  EXPECT_EQ(SystemQuarantine::encode(QuarantineResponse::failure("invalid payload")),
            R"({"moved":[],"failed":[],"bootout":[],"error":"invalid payload"})");
}

// 0xC3 opens a two-byte sequence that never ends. Instead of a partial or escaped reply, encode
// must return the fixed error object.
TEST(QuarantineResponse, UnencodableReplyGivesTheFixedText) {
  QuarantineResponse response;
  response.bootout = {"/Library/LaunchDaemons/x.plist: \xC3"};
  EXPECT_EQ(SystemQuarantine::encode(response), "{\"error\":\"encode failed\"}");
}

// nlohmann's compact dump of the same members, an encoder independent of the writers.
template <class Record>
nlohmann::ordered_json oracleList(const std::vector<Record>& records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& record : records) {
    if constexpr (std::is_same_v<Record, QuarantineMoved>) {
      list.push_back({{"from", record.from}, {"to", record.to}});
    } else {
      list.push_back({{"path", record.path}, {"reason", record.reason}});
    }
  }
  return list;
}

std::string oracleText(const nlohmann::ordered_json& value) {
  // Compact dump with ensure_ascii false, so UTF-8 stays raw. The strict handler throws on invalid
  // UTF-8, so only valid texts may be fed to this oracle.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

TEST(QuarantineRecords, TextWrittenIsWhatAnIndependentEncoderGives) {
  // Each text tests one escaping rule: quotes, backslash, tab and newline, an embedded NUL, low
  // control bytes, DEL, a slash that must stay unescaped, a combining mark, the empty text and a
  // four-byte emoji. The NUL text is built with an explicit length of 5, since the literal alone
  // would end at the NUL.
  const std::string texts[] = {
      "/Library/Caches/plain",  "a \"quoted\" name",      "back\\slash",      "tab\tand\nline",
      std::string("nul\0x", 5), "\x01\x1F control",       "del\x7F",           "slash / kept",
      "示例 App",               "e\xCC\x81 combining",    "",                   "\xF0\x9F\x98\x80 emoji",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // Every text member of the manifest gets the same text, and createdBy is left at its default,
    // which the tree below writes as 0.
    const QuarantineManifest manifest{text, text, text, text, {{text, text}, {"/a", text}}, {{text, text}}};
    nlohmann::ordered_json tree = {
        {"schema", text}, {"createdBy", 0}, {"createdAt", text}, {"appBundleId", text}, {"appName", text}};
    tree["moved"] = oracleList(manifest.moved);
    tree["failed"] = oracleList(manifest.failed);
    EXPECT_EQ(records::encodeManifest(manifest), oracleText(tree));
    QuarantineResponse response;
    response.quarantine = text;
    response.manifest = text;
    response.moved = manifest.moved;
    response.failed = manifest.failed;
    response.bootout = {text, text};
    response.error = text;
    // The reply oracle sets every optional member, so the reply writer's escaping is checked on
    // all of them, bootout included.
    nlohmann::ordered_json reply = {{"quarantine", text}, {"manifest", text}};
    reply["moved"] = oracleList(response.moved);
    reply["failed"] = oracleList(response.failed);
    reply["bootout"] = response.bootout;
    reply["error"] = text;
    EXPECT_EQ(SystemQuarantine::encode(response), oracleText(reply));
  }
}

}  // namespace
}  // namespace vorn::quarantine
