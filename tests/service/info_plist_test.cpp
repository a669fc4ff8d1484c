// The information property list that travels inside the daemon's executable.

#include <plist/plist.h>
#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fs.h"

namespace vorn::service {
namespace {

// Gives a marker instead of failing when the node is missing or not a string, so a wrong key shows
// up as a readable mismatch; the text libplist hands back is freed here after copying.
std::string stringOf(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return "<not a string>";
  char* text = nullptr;
  plist_get_string_val(node, &text);
  std::string result(text);
  free(text);
  return result;
}

TEST(InfoPropertyList, SitsInItsOwnSectionOfTheDaemon) {
  test::TempDir dir;
  // objcopy needs an output file besides the dumped section, so it writes a copy into the
  // temporary directory and leaves the daemon itself unchanged.
  auto dumped = test::runCommand(
      {"/usr/bin/objcopy", "--dump-section", "__info_plist=" + (dir / "Info.plist"), VORN_DAEMON_PATH, dir / "copy"});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const std::string bytes = test::readFile(dir / "Info.plist");
  // Byte-for-byte equality with the source file also shows that no terminating NUL was appended to
  // the section.
  EXPECT_EQ(bytes, test::readFile(VORN_INFO_PLIST_SOURCE)) << "the section holds the file byte for byte, no NUL added";

  plist_t root = nullptr;
  // root stays null if the bytes are not a valid XML property list, which the next assertion
  // catches.
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(plist_get_node_type(root), PLIST_DICT);
  const std::pair<const char*, const char*> strings[] = {
      {"CFBundleIdentifier", "ai.vorn.helper"}, {"CFBundleExecutable", "ai.vorn.helper"},
      {"CFBundleName", "VornHelper"},           {"CFBundlePackageType", "TOOL"},
      {"CFBundleShortVersionString", "1.0"},    {"CFBundleVersion", "1"},
      {"LSMinimumSystemVersion", "14.0"},
  };
  for (const auto& [key, value] : strings) EXPECT_EQ(stringOf(plist_dict_get_item(root, key)), value) << key;

  plist_t platforms = plist_dict_get_item(root, "CFBundleSupportedPlatforms");
  ASSERT_NE(platforms, nullptr);
  ASSERT_EQ(plist_array_get_size(platforms), 1u);
  EXPECT_EQ(stringOf(plist_array_get_item(platforms, 0)), "MacOSX");

  plist_t clients = plist_dict_get_item(root, "SMAuthorizedClients");
  ASSERT_NE(clients, nullptr);
  ASSERT_EQ(plist_array_get_size(clients), 1u);
  EXPECT_EQ(stringOf(plist_array_get_item(clients, 0)),
            "identifier \"vur.urizod.ova\" and anchor apple generic and certificate "
            "1[field.1.2.840.113635.100.6.2.6] /* exists */ and certificate "
            "leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] = \"7QK2M4XJ9D\"");
  // Seven string keys plus the two arrays make nine, so any extra key in the list fails here.
  EXPECT_EQ(plist_dict_get_size(root), 9u);
  plist_free(root);
}

}  // namespace
}  // namespace vorn::service
