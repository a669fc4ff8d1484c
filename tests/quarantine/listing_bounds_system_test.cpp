// A listing always answers, whatever the store holds: with the newest records that fit in its
// bounded reply, for each of many listings at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "async_caller.h"
#include "fs.h"
#include "quarantine_call.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

constexpr std::size_t kMaxListingBytes = 2 * 1024 * 1024;

std::string timeOf(int day, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-01-%02dT00:%02d:%02dZ", day, second / 60, second % 60);
  return text;
}

// The exact reply: the records from the newest, up to the first that would pass the bound.
std::string expectedListing(std::vector<StoredQuarantine> stored) {
  std::stable_sort(stored.begin(), stored.end(),
                   [](const StoredQuarantine& a, const StoredQuarantine& b) { return a.createdAt > b.createdAt; });
  std::vector<Json> records;
  std::size_t bytes = std::string(R"({"records":[]})").size();
  for (const auto& quarantine : stored) {
    const Json record = quarantine.record();
    bytes += record.dump().size() + 1;
    if (bytes > kMaxListingBytes) break;
    records.push_back(record);
  }
  return listReply(records);
}

// As an older version or an administrator may have left it: small quarantines, among them some
// whose manifests hold names of 1 MB; the newest of those do not all fit in one reply.
TEST(ListingBounds, ALargeStoreAnswersTheNewestThatFitToEveryListingAtOnce) {
  std::vector<StoredQuarantine> stored;
  for (int i = 0; i < 100; ++i) stored.push_back({.name = "3-NEW" + std::to_string(i), .createdAt = timeOf(3, i)});
  for (int i = 0; i < 40; ++i) {
    StoredQuarantine large{.name = "2-LARGE" + std::to_string(i), .createdAt = timeOf(2, i), .createdBy = std::nullopt};
    large.appName = std::string(1000 * 1000, static_cast<char>('a' + i % 26));
    large.appBundleId = std::string(1000, 'b');
    large.moved = {"/Library/Caches/com.example.app/" + std::to_string(i)};
    large.failed = {{"/etc/hosts", "不在允许的 /Library 子树"}};
    stored.push_back(large);
  }
  for (int i = 0; i < 2000; ++i) stored.push_back({.name = "1-OLD" + std::to_string(i), .createdAt = timeOf(1, i)});
  for (const auto& quarantine : stored) quarantine.write();

  const std::string expected = expectedListing(stored);
  ASSERT_LT(expected.size(), kMaxListingBytes);
  const std::size_t listed = Json::parse(expected)["records"].size();
  ASSERT_GT(listed, 100u);
  ASSERT_LT(listed, 140u) << "some of the large ones are left out, and with them every older one";
  EXPECT_EQ(listQuarantines(), expected);

  // Sixteen listings at once, each on a connection of its own, all answer the same.
  std::vector<std::unique_ptr<AsyncCaller>> callers;
  for (int i = 0; i < 16; ++i) {
    callers.push_back(std::make_unique<AsyncCaller>());
    ASSERT_TRUE(callers.back()->connected());
    callers.back()->call("listQuarantines");
  }
  for (auto& caller : callers) {
    const auto& answers = caller->answers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "ok " + expected);
  }
}

// A manifest holding a text longer than any reply could show is not read on: like an unreadable
// one, it is left out, and every other quarantine is listed.
TEST(ListingBounds, AManifestWithATextLongerThanAnyReplyIsLeftOut) {
  std::vector<StoredQuarantine> stored;
  for (int i = 0; i < 10; ++i) stored.push_back({.name = "1-A" + std::to_string(i), .createdAt = timeOf(1, i)});
  StoredQuarantine huge{.name = "1-HUGE", .createdAt = timeOf(1, 5) + "x", .createdBy = std::nullopt};
  huge.appName = std::string(3 * 1024 * 1024, 'h');
  huge.write();
  for (const auto& quarantine : stored) quarantine.write();
  std::vector<Json> records;
  for (int i = 9; i >= 0; --i) records.push_back(stored[static_cast<std::size_t>(i)].record());
  EXPECT_EQ(listQuarantines(), listReply(records));
}

}  // namespace
}  // namespace vorn::test
