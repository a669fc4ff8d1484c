// What a restore writes back: one failure per path, and never more than a reader accepts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarantine/manifest.h"

namespace vorn::quarantine {
namespace {

using Failures = std::vector<QuarantineFailed>;

// `newest` holds the failures of the restore just run, `older` those already in the manifest, and
// `merged` the list expected back.
struct MergeCase {
  const char* desc;
  Failures newest;
  Failures older;
  Failures merged;
};

// Newest failures go first, then the older ones whose path the newest do not name; of several
// older entries for one path only the first is kept, so "/a" "1" stays while "2" and "3" go.
TEST(RestoreManifest, FailuresAreMergedNewestFirstOncePerPath) {
  const MergeCase cases[] = {
      {"nothing", {}, {}, {}},
      {"a first failure goes ahead of the run's", {{"/a", "new"}}, {{"/x", "run"}}, {{"/a", "new"}, {"/x", "run"}}},
      {"a retry replaces the older reason of its path",
       {{"/a", "new"}},
       {{"/x", "run"}, {"/a", "old"}},
       {{"/a", "new"}, {"/x", "run"}}},
      {"duplicates left by older versions go too",
       {{"/b", "new"}},
       {{"/a", "1"}, {"/a", "2"}, {"/x", "run"}, {"/a", "3"}},
       {{"/b", "new"}, {"/a", "1"}, {"/x", "run"}}},
      {"no new failures keep the old ones in order", {}, {{"/x", "1"}, {"/y", "2"}}, {{"/x", "1"}, {"/y", "2"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records::mergeFailures(c.newest, c.older), c.merged) << c.desc;
  }
}

TEST(RestoreManifest, RetriesOfAThousandItemsNeverGrowTheFailures) {
  Failures older;
  for (int i = 0; i < 1000; ++i) {
    older.push_back({"/Library/Caches/x/" + std::to_string(i), "No such file or directory"});
  }
  Failures failed = older;
  // Each retry merges the same 1,000 failures into the last result; every path repeats, so the
  // list keeps its 1,000 entries and its order through all 20 retries.
  for (int retry = 0; retry < 20; ++retry) failed = records::mergeFailures(older, failed);
  EXPECT_EQ(failed, older);
}

// Every field but the failures is fixed, so encoded sizes differ only by the failures given.
QuarantineManifest manifestWith(Failures failed) {
  return {"vorn.quarantine_manifest.v1", "2024-06-10T14:37:25Z", "com.example.app", "Example",
          {{"/Library/Caches/a", "/Q/1-U-a"}}, std::move(failed)};
}

TEST(RestoreManifest, AManifestThatOutgrowsTheLimitLosesItsOldestFailuresOnly) {
  // The \x07 byte has to be escaped in JSON, so its encoded record is longer than its raw text;
  // the limits below are taken from encoded sizes.
  const Failures failed{{"/new", "reason \x07 escaped"}, {"/mid", "m"}, {"/old", "o"}};
  const std::string whole = *records::encodeManifest(manifestWith(failed));
  const std::string withoutOldest = *records::encodeManifest(manifestWith({failed[0], failed[1]}));
  const std::string newestOnly = *records::encodeManifest(manifestWith({failed[0]}));
  const std::string none = *records::encodeManifest(manifestWith({}));

  struct Case {
    const char* desc;
    std::size_t limit;
    std::optional<std::string> written;
  };
  // Failures are dropped from the end, the oldest first, until the text fits: one byte short of
  // the whole loses only "/old". When even the manifest with no failures is too long, nothing is
  // answered.
  const Case cases[] = {
      {"room for all", whole.size(), whole},
      {"one byte short", whole.size() - 1, withoutOldest},
      {"room for two exactly", withoutOldest.size(), withoutOldest},
      {"room for the newest, escapes counted", newestOnly.size(), newestOnly},
      {"one byte short of the newest", newestOnly.size() - 1, none},
      {"room for the moved entries only", none.size(), none},
      {"not even the moved entries fit: nothing is written", none.size() - 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records::encodeManifestWithin(manifestWith(failed), c.limit), c.written) << c.desc;
  }
}

}  // namespace
}  // namespace vorn::quarantine
