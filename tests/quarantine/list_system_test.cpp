// "listQuarantines" over the real bus: what is listed, what is left out, and in which order.

#include <gtest/gtest.h>

#include <string>

#include "fs.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

// Checks listQuarantines over the bus against quarantine areas written to disk with
// StoredQuarantine, which can also give each area's manifest and the record the listing should
// show for it. Only directories under the root holding a well-formed manifest.json file are
// listed. They come newest createdAt first, with ties in the directory's own order. A listing must
// create or change nothing.
const std::string kCache = "/Library/Caches/com.example.app";

TEST(ListQuarantines, WithoutARootTheListIsEmptyAndNothingIsCreated) {
  // With no root, the list is empty and has no error, and the call does not create the root.
  EXPECT_EQ(listQuarantines(), R"({"records":[]})");
  EXPECT_TRUE(noQuarantineArea());
}

TEST(ListQuarantines, ARootThatCannotBeListedIsAnError) {
  // A plain file where the root should be gives the error text and is left as it was.
  writeFile(kQuarantineRoot, "not a directory");
  EXPECT_EQ(listQuarantines(), R"({"records":[],"error":"无法读取隔离目录"})");
  EXPECT_EQ(readFile(kQuarantineRoot), "not a directory");
}

TEST(ListQuarantines, AnEmptyRootListsNothing) {
  makeDirectories(kQuarantineRoot, 0700);
  EXPECT_EQ(listQuarantines(), R"({"records":[]})");
}

TEST(ListQuarantines, NewestFirstWithTheManifestsCounts) {
  // Each record's counts come from the lengths of its manifest's moved and failed lists.
  const StoredQuarantine january{.name = "1704153600-A", .createdAt = "2024-01-02T00:00:00Z",
                                 .moved = {kCache + "/a", kCache + "/b", kCache + "/c"}};
  const StoredQuarantine march{.name = "1709251200-B", .createdAt = "2024-03-01T00:00:00Z",
                               .appBundleId = "", .appName = "示例 App",
                               .failed = {{"/etc/passwd", "不在允许的 /Library 子树"}}};
  const StoredQuarantine february{.name = "1707523200-C", .createdAt = "2024-02-10T00:00:00Z",
                                  .moved = {kCache + "/d"},
                                  .failed = {{"/x", "r1"}, {"/y", "r2"}}};
  for (const auto* quarantine : {&january, &march, &february}) quarantine->write();
  // Written in mixed order but listed by descending createdAt.
  EXPECT_EQ(listQuarantines(), listReply({march.record(), february.record(), january.record()}));
}

TEST(ListQuarantines, EqualTimesKeepTheDirectorysOrder) {
  std::vector<StoredQuarantine> stored;
  // Six areas with equal times are written in scrambled order. Ties must follow the order the
  // directory listing yields, as read by listingOrder, not name order.
  for (const char* name : {"m", "b", "x", "a", "q", "k"}) {
    stored.push_back({.name = name, .createdAt = "2024-05-05T05:05:05Z"});
    stored.back().write();
  }
  const StoredQuarantine later{.name = "z", .createdAt = "2024-05-05T05:05:06Z"};
  later.write();
  std::vector<Json> expected = {later.record()};
  for (const auto& name : listingOrder(kQuarantineRoot)) {
    // z leads because of its later time, and the rest follow listingOrder.
    if (name != "z") expected.push_back(StoredQuarantine{.name = name, .createdAt = "2024-05-05T05:05:05Z"}.record());
  }
  EXPECT_EQ(listQuarantines(), listReply(expected));
}

TEST(ListQuarantines, TimesCompareAsTextAndAProperPrefixSortsFirst) {
  const StoredQuarantine shorter{.name = "a", .createdAt = "2024"};
  const StoredQuarantine longer{.name = "b", .createdAt = "2024-01-01T00:00:00Z"};
  const StoredQuarantine wide{.name = "c", .createdAt = "时间"};
  const StoredQuarantine empty{.name = "d", .createdAt = ""};
  for (const auto* quarantine : {&shorter, &longer, &wide, &empty}) quarantine->write();
  // createdAt compares as text in descending order. The UTF-8 bytes of the Chinese text sort above
  // digits, a full timestamp sorts above its own prefix "2024", and the empty text sorts last.
  EXPECT_EQ(listQuarantines(), listReply({wide.record(), longer.record(), shorter.record(), empty.record()}));
}

struct LeftOutCase {
  const char* desc;
  std::string manifest;  ///< the text of its manifest.json
};

TEST(ListQuarantines, UnreadableManifestsLeaveTheirQuarantineOut) {
  const StoredQuarantine listed{.name = "1-LISTED", .moved = {kCache + "/a"}};
  listed.write();
  // A complete manifest text, used to build the truncated, doubled and invalid-UTF-8 cases.
  const std::string whole = StoredQuarantine{.name = "x"}.manifest().dump();
  // Both helpers start from a complete manifest and alter one member, so each case has a single
  // defect.
  auto without = [](const char* member) {
    Json manifest = StoredQuarantine{.name = "x", .moved = {kCache + "/a"}, .failed = {{"/p", "r"}}}.manifest();
    manifest.erase(member);
    return manifest.dump();
  };
  auto with = [](const char* member, Json value) {
    Json manifest = StoredQuarantine{.name = "x"}.manifest();
    manifest[member] = std::move(value);
    return manifest.dump();
  };
  // Each manifest lacks a required member, has a member or entry of the wrong shape, is not
  // exactly one JSON object, holds invalid UTF-8 or nests too deeply. Only that area is dropped.
  const LeftOutCase cases[] = {
      {"truncated", whole.substr(0, whole.size() - 1)},
      {"empty", ""},
      {"not an object", "[]"},
      {"two objects", whole + whole},
      {"no schema", without("schema")},
      {"no createdAt", without("createdAt")},
      {"no appBundleId", without("appBundleId")},
      {"no appName", without("appName")},
      {"no moved", without("moved")},
      {"no failed", without("failed")},
      {"moved null", with("moved", nullptr)},
      {"createdAt a number", with("createdAt", 20240101)},
      {"appName null", with("appName", nullptr)},
      {"a moved entry without to", with("moved", Json::array({{{"from", "/a"}}}))},
      {"a moved entry with a numeric to", with("moved", Json::array({{{"from", "/a"}, {"to", 1}}}))},
      {"a failed entry without reason", with("failed", Json::array({{{"path", "/a"}}}))},
      {"a failed entry that is a text", with("failed", Json::array({"/a"}))},
      {"invalid UTF-8", "{\"schema\":\"\xFF\"," + whole.substr(whole.find("\"createdAt\""))},
      {"nested too deep", with("extra", Json::parse(std::string(100, '[') + std::string(100, ']')))},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own directory (case0, case1 and so on), so one listing sees them all
    // together.
    const std::string directory = kQuarantineRoot + "/case" + std::to_string(n++);
    makeDirectories(directory, 0700);
    writeFile(directory + "/manifest.json", c.manifest, 0600);
  }
  EXPECT_EQ(listQuarantines(), listReply({listed.record()}));
  n = 0;
  // The listing must leave every manifest byte for byte as written.
  for (const auto& c : cases) {
    EXPECT_EQ(readFile(kQuarantineRoot + "/case" + std::to_string(n++) + "/manifest.json"), c.manifest)
        << c.desc << ": a listing changes nothing";
  }
}

TEST(ListQuarantines, EntriesThatAreNoQuarantineDirectoryAreLeftOut) {
  const StoredQuarantine listed{.name = "1-LISTED"};
  listed.write();
  const std::string manifest = StoredQuarantine{.name = "elsewhere"}.manifest().dump();
  writeFile("/srv/elsewhere/manifest.json", manifest);
  writeFile(kQuarantineRoot + "/a-file", manifest);
  // A link to a directory outside the root is left out, even though that directory holds a valid
  // manifest.
  ASSERT_EQ(::symlink("/srv/elsewhere", (kQuarantineRoot + "/a-link").c_str()), 0);
  // A link to a listed area is left out as well, so that area appears once.
  ASSERT_EQ(::symlink(listed.directory().c_str(), (kQuarantineRoot + "/a-link-to-a-quarantine").c_str()), 0);
  makeDirectories(kQuarantineRoot + "/no-manifest", 0700);
  makeDirectories(kQuarantineRoot + "/manifest-a-directory/manifest.json", 0700);
  makeDirectories(kQuarantineRoot + "/manifest-a-fifo", 0700);
  // A manifest.json that is a FIFO is not read; opening a FIFO with no writer for reading would
  // block, yet the listing returns.
  ASSERT_EQ(::mkfifo((kQuarantineRoot + "/manifest-a-fifo/manifest.json").c_str(), 0600), 0);
  const std::string before = snapshot(kQuarantineRoot);
  EXPECT_EQ(listQuarantines(), listReply({listed.record()}));
  // snapshot covers the whole root tree, so none of these entries was touched.
  EXPECT_EQ(snapshot(kQuarantineRoot), before);
}

TEST(ListQuarantines, OtherSchemasExtraMembersAndHiddenDirectoriesAreListed) {
  const StoredQuarantine hidden{.name = ".hidden", .createdAt = "2024-01-03T00:00:00Z"};
  hidden.write();
  const StoredQuarantine otherSchema{.name = "2-OTHER", .createdAt = "2024-01-02T00:00:00Z"};
  Json manifest = otherSchema.manifest();
  // An unknown schema version and extra nested members do not keep an area out, and a dot-named
  // directory is listed like any other.
  manifest["schema"] = "vorn.quarantine_manifest.v9";
  manifest["comment"] = {{"nested", Json::array({1, 2, nullptr})}};
  makeDirectories(otherSchema.directory(), 0700);
  writeFile(otherSchema.directory() + "/manifest.json", manifest.dump(), 0600);
  EXPECT_EQ(listQuarantines(), listReply({hidden.record(), otherSchema.record()}));
}

TEST(ListQuarantines, ANameThatIsNotUtf8CannotBeEncoded) {
  // The directory name goes into the record, so invalid UTF-8 in the name turns the whole reply
  // into the encode-failure text.
  StoredQuarantine{.name = "1-\xFF"}.write();
  EXPECT_EQ(listQuarantines(), R"({"error":"encode failed"})");
}

TEST(ListQuarantines, AQuarantineMadeByARunIsListed) {
  writeFile(kCache + "/a", "a");
  installLaunchctl();
  installCodesign({});
  Request request;
  // One path moves and /etc/hosts fails, so the record counts one of each.
  request.paths = {kCache + "/a", "/etc/hosts"};
  auto run = quarantine(request);
  ASSERT_FALSE(run.quarantine.empty()) << run.text;
  // createdAt is taken from the run's own manifest, since the run sets it itself.
  const Json manifest = Json::parse(readFile(run.quarantine + "/manifest.json"));
  EXPECT_EQ(listQuarantines(), listReply({{{"directory", run.quarantine},
                                           {"createdAt", manifest["createdAt"]},
                                           {"appName", "Example App"},
                                           {"appBundleId", "com.example.app"},
                                           {"movedCount", 1},
                                           {"failedCount", 1}}}));
}

}  // namespace
}  // namespace vorn::test
