// The daemon's own store protects itself: no request quarantines a quarantine or an approval, and
// no manifest that a run could not have written makes a restore move anything.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fs.h"
#include "quarantine_call.h"
#include "stored_quarantine.h"

namespace vorn::test {
namespace {

const std::string kCache = "/Library/Caches/com.example.app";
const std::string kApprovals = kVornDir + "/Approvals";
const std::string kNotAllowed = "不在允许的 /Library 子树";
const std::string kNoManifest = "manifest 缺失或损坏";

TEST(StoreProtection, NoRequestQuarantinesTheStoreOrAnythingInIt) {
  installLaunchctl();
  installCodesign({});
  const StoredQuarantine earlier{.name = "1718030245-EARLIER", .moved = {kCache + "/a"}};
  earlier.write();
  writeFile(kApprovals + "/plan.json", R"({"schema":"vorn.execution_approval.v1"})", 0644);
  const std::string before = snapshot(kVornDir);

  // Every path names the application, so only the place can refuse it.
  Request request;
  request.bundleId = "";
  request.appName = "Vorn Store";
  request.paths = {
      kVornDir,
      kQuarantineRoot,
      earlier.directory(),
      earlier.directory() + "/manifest.json",
      earlier.itemPath(0),
      kApprovals,
      kApprovals + "/plan.json",
      kVornDir + "/anything-else",
  };
  auto reply = quarantine(request);
  Expected expected;
  for (const auto& path : request.paths) expected.failed.push_back({path, kNotAllowed});
  expectQuarantined(reply, request, expected);

  // The new quarantine is the only change in the store.
  removeAll(reply.quarantine);
  EXPECT_EQ(snapshot(kVornDir), before);
}

struct TamperedCase {
  const char* desc;
  // Changes the one entry of the manifest that a run would have written.
  std::function<void(Json& entry, const StoredQuarantine& self, const StoredQuarantine& other)> tamper;
};

TEST(StoreProtection, ATamperedManifestMovesNothing) {
  makeDirectories(kCache);
  writeFile("/srv/outside/item", "outside");
  const TamperedCase cases[] = {
      {"a from outside the allowed subtrees", [](Json& e, auto&, auto&) { e["from"] = "/etc/vorn-restored"; }},
      {"a from in the daemon's store", [](Json& e, auto&, auto&) { e["from"] = kApprovals + "/planted.json"; }},
      {"a from that climbs out with ..",
       [](Json& e, auto&, auto&) { e["from"] = kCache + "/../../../etc/vorn-restored"; }},
      {"a relative from", [](Json& e, auto&, auto&) { e["from"] = "Library/Caches/com.example.app/b"; }},
      {"a to in another quarantine", [](Json& e, auto&, const StoredQuarantine& other) { e["to"] = other.itemPath(0); }},
      {"a to that climbs out with ..",
       [](Json& e, const StoredQuarantine& self, const StoredQuarantine& other) {
         e["to"] = self.directory() + "/../" + other.name + "/" + other.itemPath(0).substr(other.directory().size() + 1);
       }},
      {"a to outside the store", [](Json& e, auto&, auto&) { e["to"] = "/srv/outside/item"; }},
      {"a to two levels down",
       [](Json& e, const StoredQuarantine& self, auto&) { e["to"] = self.directory() + "/sub/item"; }},
      {"the manifest as to",
       [](Json& e, const StoredQuarantine& self, auto&) { e["to"] = self.directory() + "/manifest.json"; }},
      {"the quarantine itself as to", [](Json& e, const StoredQuarantine& self, auto&) { e["to"] = self.directory(); }},
      {"a to of the directory with a /", [](Json& e, const StoredQuarantine& self, auto&) { e["to"] = self.directory() + "/"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // A good entry first: a restore that honoured any part of the manifest would move it back.
    const StoredQuarantine self{.name = "1718030245-SELF", .moved = {kCache + "/a", kCache + "/b"}};
    const StoredQuarantine other{.name = "1718030246-OTHER", .moved = {kCache + "/c"}};
    self.write();
    other.write();
    writeFile(self.directory() + "/sub/item", "sub");
    Json manifest = self.manifest();
    c.tamper(manifest["moved"][1], self, other);
    writeFile(self.directory() + "/manifest.json", manifest.dump(), 0600);

    const std::string before = snapshot("/Library") + snapshot("/srv");
    EXPECT_EQ(restoreQuarantine(directoryPayload(self.directory())), restoreRefusal(kNoManifest));
    EXPECT_EQ(snapshot("/Library") + snapshot("/srv"), before);
    EXPECT_FALSE(lexists("/etc/vorn-restored"));
    EXPECT_FALSE(lexists(kCache + "/a")) << "the good entry stays in quarantine too";
    removeAll(self.directory());
    removeAll(other.directory());
  }
}

}  // namespace
}  // namespace vorn::test
