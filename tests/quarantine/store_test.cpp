// The quarantine store: names, directory creation with explicit modes, and the manifest file.

#include "quarantine/store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "fs.h"
#include "uuid_text.h"

namespace vorn::quarantine {
namespace {

// directoryName keeps only the whole seconds before the dash: 1718030245.9 and 1718030245.0 both
// give "1718030245", and 0.5 gives "0".
TEST(QuarantineStore, DirectoryNameDropsTheFraction) {
  const std::string uuid = "5C1E2A9B-3F4D-4E7A-9B21-7C8D9E0F1A2B";
  EXPECT_EQ(store::directoryName(1718030245.9, uuid), "1718030245-" + uuid);
  EXPECT_EQ(store::directoryName(1718030245.0, uuid), "1718030245-" + uuid);
  EXPECT_EQ(store::directoryName(0.5, uuid), "0-" + uuid);
  // A negative time is not truncated to "-3" but gives "0", so a name never starts with a sign.
  EXPECT_EQ(store::directoryName(-3.5, uuid), "0-" + uuid);
}

// Two calls with the same time still give different paths, because each call draws a fresh UUID
// after the fixed root and the whole seconds.
TEST(QuarantineStore, NewDirectoriesAreDirectChildrenOfTheRootWithFreshUuids) {
  const std::string first = store::newDirectoryPath(1718030245.9);
  const std::string second = store::newDirectoryPath(1718030245.9);
  const std::string prefix = "/Library/Application Support/Vorn/Quarantine/1718030245-";
  // ASSERT, not EXPECT: if the prefix does not match, the test stops before the substrings below
  // are taken.
  ASSERT_EQ(first.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(test::isUpperUuid(first.substr(prefix.size()))) << first;
  EXPECT_NE(first, second);
}

TEST(QuarantineStore, ItemDestinationKeepsTheLastComponent) {
  const std::string directory = "/Q/1-D";
  const std::string first = store::itemDestination(directory, "/Library/A/Info.plist");
  const std::string second = store::itemDestination(directory, "/Library/B/Info.plist");
  for (const auto& destination : {first, second}) {
    // The expected length for "/Q/1-D" is 6 + 1 + 36 + 1 + 10 = 54: the directory, a slash, the
    // UUID, a dash and "Info.plist".
    ASSERT_EQ(destination.size(), directory.size() + 1 + 36 + 1 + std::string("Info.plist").size()) << destination;
    EXPECT_EQ(destination.substr(0, directory.size() + 1), directory + "/");
    EXPECT_TRUE(test::isUpperUuid(destination.substr(directory.size() + 1, 36))) << destination;
    // Offset 6 + 37 = 43 skips the slash and the UUID, so the rest starts at the dash before the
    // kept name.
    EXPECT_EQ(destination.substr(directory.size() + 37), "-Info.plist");
  }
  // Both sources end in Info.plist, so only the UUID keeps their destinations apart.
  EXPECT_NE(first, second);
  // The last component is kept byte for byte, non-ASCII letters and the space included.
  EXPECT_EQ(store::itemDestination(directory, "/Library/Caches/名 字.app").substr(directory.size() + 37),
            "-名 字.app");
}

// isItemOf accepts exactly one path segment directly under d. Empty, "." and ".." segments, deeper
// paths, a NUL, manifest.json and prefixes that only share characters with d (d + "B/x") are all
// refused.
TEST(QuarantineStore, ItemsOfADirectoryAreItsDirectChildrenButTheManifest) {
  const std::string d = "/Library/Application Support/Vorn/Quarantine/1-A";
  const struct {
    const char* desc;
    std::string path;
    bool expected;
  } cases[] = {
      {"a run's item", d + "/5C1E2A9B-3F4D-4E7A-9B21-7C8D9E0F1A2B-data", true},
      {"any one name", d + "/x", true},
      {"a hidden name", d + "/.x", true},
      {"the manifest", d + "/manifest.json", false},
      {"the directory itself", d, false},
      {"the directory with a /", d + "/", false},
      {"two levels down", d + "/a/b", false},
      {"a trailing /", d + "/a/", false},
      {"the segment .", d + "/.", false},
      {"the segment ..", d + "/..", false},
      {"climbing out with ..", d + "/../1-B/x", false},
      {"another quarantine", "/Library/Application Support/Vorn/Quarantine/1-B/x", false},
      {"a directory sharing the start", d + "B/x", false},
      {"elsewhere", "/srv/x", false},
      {"a NUL", d + std::string("/a\0b", 4), false},
  };
  for (const auto& c : cases) EXPECT_EQ(store::isItemOf(d, c.path), c.expected) << c.desc;
}

TEST(QuarantineStore, ManifestPath) {
  EXPECT_EQ(store::manifestPath("/Q/1-D"), "/Q/1-D/manifest.json");
}

// Each umask is restored before the ASSERT, because a failing ASSERT returns at once and would
// otherwise leave a 0777 mask for later tests.
TEST(QuarantineStore, CreatedDirectoriesGetTheirModeWhateverTheUmask) {
  test::TempDir dir;
  for (mode_t mask : {mode_t(0), mode_t(077), mode_t(0777)}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    // Each mask gets its own top, so every pass creates all four levels, top included, and each
    // level must come out 0700.
    const std::string top = dir / ("u" + std::to_string(mask));
    const mode_t previous = ::umask(mask);
    auto error = store::createDirectory(top + "/Vorn/Quarantine/1-D");
    ::umask(previous);
    ASSERT_EQ(error, std::nullopt);
    for (const auto& path : {top, top + "/Vorn", top + "/Vorn/Quarantine", top + "/Vorn/Quarantine/1-D"}) {
      EXPECT_EQ(test::modeOf(path), 0700) << path;
    }
  }
}

TEST(QuarantineStore, ExistingDirectoriesKeepTheirModes) {
  test::TempDir dir;
  test::makeDirectories(dir / "Vorn", 0755);
  ::chmod((dir / "Vorn").c_str(), 0751);
  ASSERT_EQ(store::createDirectory(dir / "Vorn/Quarantine"), std::nullopt);
  EXPECT_EQ(test::modeOf(dir / "Vorn"), 0751);
  EXPECT_EQ(test::modeOf(dir / "Vorn/Quarantine"), 0700);
}

// A regular file standing where a directory is needed makes creation fail, and the error carries
// the platform's text for that case.
TEST(QuarantineStore, CreationFailureIsTheSystemText) {
  test::TempDir dir;
  test::writeFile(dir / "Vorn", "a file in the way");
  EXPECT_EQ(store::createDirectory(dir / "Vorn/Quarantine/1-D").value().text(), "Not a directory");
}

// The umask is 0 during the write, so the 0600 checked below must come from an explicit mode. The
// expected text is compact JSON in a fixed member order, and createdBy appears as 0 although the
// initializer gives it no value.
TEST(QuarantineStore, WritesAManifestOwnerOnlyAndReadsItBack) {
  test::TempDir dir;
  const QuarantineManifest manifest{"vorn.quarantine_manifest.v1", "2024-06-10T14:37:25Z", "com.example.app", "App",
                                    {{"/Library/Caches/a", dir / "U-a"}}, {}};
  const mode_t previous = ::umask(0);
  auto error = store::writeManifest(dir.path(), manifest);
  ::umask(previous);
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(test::modeOf(dir / "manifest.json"), 0600);
  EXPECT_EQ(test::readFile(dir / "manifest.json"),
            R"({"schema":"vorn.quarantine_manifest.v1","createdBy":0,"createdAt":"2024-06-10T14:37:25Z",)"
            R"("appBundleId":"com.example.app","appName":"App","moved":[{"from":"/Library/Caches/a","to":")" +
                dir.path() + R"(/U-a"}],"failed":[]})");
  // After a successful write the directory holds manifest.json and nothing else.
  EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"manifest.json"});

  auto read = store::readManifest(dir.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->appBundleId, "com.example.app");
  ASSERT_EQ(read->moved.size(), 1u);
  EXPECT_EQ(read->moved[0].to, dir / "U-a");
}

// There are two failure kinds. A missing directory is reported with the system's text. An appName
// the encoder refuses is reported with no system error but with the text for an invalid multibyte
// character, and it leaves no file behind.
TEST(QuarantineStore, ManifestFailuresAreReported) {
  test::TempDir dir;
  const QuarantineManifest manifest{"s", "t", "", "", {}, {}};
  EXPECT_EQ(store::writeManifest(dir / "missing", manifest).value().text(), "No such file or directory");

  QuarantineManifest unencodable = manifest;
  unencodable.appName = "\xFF";
  const auto failure = store::writeManifest(dir.path(), unencodable);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->system, std::nullopt) << "no platform call failed";
  EXPECT_EQ(failure->text(), "Invalid or incomplete multibyte or wide character");
  EXPECT_TRUE(test::listNames(dir.path()).empty());
}

// None of these cases yields a partial manifest: a missing file, a manifest without "failed", and
// a directory named manifest.json all read as nullopt.
TEST(QuarantineStore, UnusableManifestsReadAsNone) {
  test::TempDir dir;
  EXPECT_EQ(store::readManifest(dir.path()), std::nullopt) << "missing";
  test::writeFile(dir / "manifest.json", R"({"schema":"s","createdAt":"t","appBundleId":"","appName":"","moved":[]})");
  EXPECT_EQ(store::readManifest(dir.path()), std::nullopt) << "failed missing";
  test::removeAll(dir / "manifest.json");
  test::makeDirectories(dir / "manifest.json");
  EXPECT_EQ(store::readManifest(dir.path()), std::nullopt) << "a directory";
}

}  // namespace
}  // namespace vorn::quarantine
