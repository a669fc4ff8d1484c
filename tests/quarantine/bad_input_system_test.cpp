// Restore and delete requests that must be refused, and entries the listing must leave out: each
// gets its exact answer, and nothing on disk changes.

#include <gtest/gtest.h>

#include <string>

#include "bus_client.h"
#include "fs.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

using namespace std::string_literals;

// The former place of the valid quarantine's items; restoring them there would succeed, so a
// request wrongly accepted would change the snapshot.
const std::string kCache = "/Library/Caches/com.example.app";
// The answer given before any lookup, for bad JSON, a wrong shape, a path that is not exactly one
// level under the root, or a payload over 1 MiB.
const std::string kInvalid = "无效的隔离目录";
// Restore's answer for a well-formed request whose entry holds no readable manifest.
const std::string kNoManifest = "manifest 缺失或损坏";
const std::string kNoDirectory = "隔离目录不存在";

struct BadCase {
  const char* desc;
  std::string payload;
  std::string restoreError;
  std::string deleteError;  ///< empty when the case is for restore only
};

// The padding helpers below rely on this payload being a JSON object that starts with {.
std::string payloadNaming(const std::string& directory) { return directoryPayload(directory); }

constexpr std::size_t kMiB = 1024 * 1024;

// A payload naming `directory`, with an unknown member "pad" in front, of exactly `size` bytes.
std::string paddedTo(const std::string& directory, std::size_t size) {
  const std::string head = R"({"pad":")";
  // The real payload without its leading { joins the pad member into one object; the filler is
  // whatever is left of `size`, which must be larger than head plus tail.
  const std::string tail = "\"," + payloadNaming(directory).substr(1);
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// A payload of exactly `size` bytes naming `prefix` followed by as many "n" as that takes.
std::string payloadOfSize(const std::string& prefix, std::size_t size) {
  // The frame is the payload's size with `prefix` alone, and each added n adds one byte; for
  // example, a 40-byte frame and a size of 1 MiB give 1048536 n's.
  const std::size_t frame = payloadNaming(prefix).size();
  return payloadNaming(prefix + std::string(size - frame, 'n'));
}

TEST(BadInput, RefusedRequestsAndLeftOutEntriesChangeNothing) {
  // A valid quarantine whose items could all go back, so a request wrongly accepted would show.
  makeDirectories(kCache);
  const StoredQuarantine valid{.name = "1718030245-VALID", .moved = {kCache + "/a", kCache + "/b"}};
  valid.write();
  const StoredQuarantine truncated{.name = "1718030246-TRUNCATED", .moved = {kCache + "/c"}};
  truncated.write();
  const std::string whole = truncated.manifest().dump();
  // Keeps only the first half of the manifest, so it fails to parse while the directory itself
  // stays in place.
  writeFile(truncated.directory() + "/manifest.json", whole.substr(0, whole.size() / 2), 0600);
  const StoredQuarantine elsewhere{.name = "elsewhere", .moved = {kCache + "/d"}};
  // A complete quarantine outside the root, with its item, so any path or link that escaped the
  // root would find something it could restore.
  writeFile("/srv/elsewhere/manifest.json", elsewhere.manifest().dump());
  writeFile("/srv/elsewhere/" + elsewhere.itemPath(0).substr(elsewhere.directory().size() + 1), "d");
  // A regular file whose content is a valid manifest, so only its type can make it be refused.
  writeFile(kQuarantineRoot + "/a-file", valid.manifest().dump());
  ASSERT_EQ(::symlink(valid.directory().c_str(), (kQuarantineRoot + "/link-to-valid").c_str()), 0);
  ASSERT_EQ(::symlink("/srv/elsewhere", (kQuarantineRoot + "/link-elsewhere").c_str()), 0);

  const std::string root = kQuarantineRoot;
  const std::string v = valid.directory();
  const std::string thirtyMiB(30u << 20, 'a');
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const BadCase cases[] = {
      {"not JSON", "directory", kInvalid, kInvalid},
      {"empty", "", kInvalid, kInvalid},
      {"an array", "[" + payloadNaming(v) + "]", kInvalid, kInvalid},
      {"no directory", R"({"dir":")" + v + R"("})", kInvalid, kInvalid},
      {"directory null", R"({"directory":null})", kInvalid, kInvalid},
      {"directory a number", R"({"directory":1})", kInvalid, kInvalid},
      {"directory a list", R"({"directory":[")" + v + R"("]})", kInvalid, kInvalid},
      {"a second object after it", payloadNaming(v) + "{}", kInvalid, kInvalid},
      {"the root", payloadNaming(root), kInvalid, kInvalid},
      {"the root with a trailing /", payloadNaming(root + "/"), kInvalid, kInvalid},
      {"two levels down", payloadNaming(v + "/manifest.json"), kInvalid, kInvalid},
      {"an item two levels down", payloadNaming(valid.itemPath(0)), kInvalid, kInvalid},
      {"a trailing /", payloadNaming(v + "/"), kInvalid, kInvalid},
      {"relative", payloadNaming(v.substr(1)), kInvalid, kInvalid},
      {"with ..", payloadNaming(root + "/../Quarantine/" + valid.name), kInvalid, kInvalid},
      {"ending in ..", payloadNaming(v + "/.."), kInvalid, kInvalid},
      {"the segment ..", payloadNaming(root + "/.."), kInvalid, kInvalid},
      {"with .", payloadNaming(root + "/./" + valid.name), kInvalid, kInvalid},
      {"a doubled /", payloadNaming(root + "//" + valid.name), kInvalid, kInvalid},
      {"outside the root", payloadNaming("/srv/elsewhere"), kInvalid, kInvalid},
      {"30 MiB that is not JSON", thirtyMiB, kInvalid, kInvalid},
      {"nested a million levels deep", R"({"x":)" + deep + "," + payloadNaming(v).substr(1), kInvalid, kInvalid},
      {"the directory nested a million levels deep",
       R"({"directory":)" + std::string(1000000, '[') + '"' + v + '"' + std::string(1000000, ']') + "}", kInvalid,
       kInvalid},
      // A payload over 1 MiB is not read at all, whatever it names.
      {"a name of 30 MiB", payloadNaming(root + "/" + thirtyMiB), kInvalid, kInvalid},
      {"a valid quarantine padded to 1 MiB and one byte", paddedTo(v, kMiB + 1), kInvalid, kInvalid},
      {"a name that makes the payload exactly 1 MiB", payloadOfSize(root + "/", kMiB), kNoManifest, kNoDirectory},
      {"a NUL in the name", payloadNaming(v + "\0"s), kNoManifest, kNoDirectory},
      {"a NUL then more", payloadNaming(root + "/x\0"s + valid.name), kNoManifest, kNoDirectory},
      {"nothing there", payloadNaming(root + "/1718030247-MISSING"), kNoManifest, kNoDirectory},
      {"a regular file under the root", payloadNaming(root + "/a-file"), kNoManifest, kNoDirectory},
      {"a link to a quarantine", payloadNaming(root + "/link-to-valid"), kNoManifest, kNoDirectory},
      {"a link to a directory elsewhere", payloadNaming(root + "/link-elsewhere"), kNoManifest, kNoDirectory},
      {"a truncated manifest", payloadNaming(truncated.directory()), kNoManifest, ""},
  };

  // Every request is compared against this state of both trees.
  const std::string before = snapshot("/Library") + snapshot("/srv");
  BusClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    auto restored = client.perform("restoreQuarantine", c.payload);
    // A refusal is still a normal bus reply, so ok must hold; errorName is printed only when it
    // does not.
    EXPECT_TRUE(restored.ok) << restored.errorName;
    EXPECT_EQ(restored.text, restoreRefusal(c.restoreError));
    // The truncated manifest has no delete error, because delete needs no readable manifest and
    // would remove it; that case runs for restore only.
    if (!c.deleteError.empty()) {
      auto deleted = client.perform("deleteQuarantine", c.payload);
      EXPECT_TRUE(deleted.ok) << deleted.errorName;
      EXPECT_EQ(deleted.text, deleteReply(false, c.deleteError));
    }
    EXPECT_EQ(snapshot("/Library") + snapshot("/srv"), before);
  }
  // Only the valid quarantine is listed; the truncated one, the outside one, the file and both
  // links are left out.
  EXPECT_EQ(client.perform("listQuarantines", "ignored payload").text, listReply({valid.record()}));
  EXPECT_EQ(snapshot("/Library") + snapshot("/srv"), before);
}

}  // namespace
}  // namespace vorn::test
