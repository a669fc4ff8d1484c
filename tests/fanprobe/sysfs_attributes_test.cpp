/*
 * Checks SysfsAttributes on a fresh temporary directory per test: reads return a whole attribute
 * byte for byte, writes succeed only on files that already exist, and the device counts as present
 * only when its path is a directory.
 */
#include "fanprobe/sysfs_attributes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fanprobe {
namespace {

namespace fs = std::filesystem;

class SysfsAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fanprobe-sysfs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's buffer, so pattern then names the
    // created directory; a null result means it could not be made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  void put(const std::string& name, const std::string& content) {
    // Binary mode keeps bytes such as NUL and 0xFF exactly as written.
    std::ofstream(directory_ / name, std::ios::binary) << content;
  }
  std::string contentOf(const std::string& name) {
    std::ifstream in(directory_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path directory_;
};

TEST_F(SysfsAttributesTest, ReadsWholeAttributesIncludingBinaryBytes) {
  const std::string binary("\x12\x00\xC0\n\xFF", 5);
  put("key_at_index_data", binary);
  put("key_at_index_name", "FS! \n");
  put("big", std::string(10000, 'b'));
  SysfsAttributes attributes(directory_.string());

  EXPECT_TRUE(attributes.devicePresent());
  EXPECT_EQ(attributes.read("key_at_index_data"), binary);
  EXPECT_EQ(attributes.read("key_at_index_name"), "FS! \n");
  EXPECT_EQ(attributes.read("big"), std::string(10000, 'b'));
  // A missing attribute and a directory both read as nullopt, not as empty text.
  EXPECT_EQ(attributes.read("missing"), std::nullopt);
  EXPECT_EQ(attributes.read("."), std::nullopt) << "a directory does not read";
}

TEST_F(SysfsAttributesTest, WritesOnlyExistingAttributes) {
  put("key_at_index", "0\n");
  SysfsAttributes attributes(directory_.string());

  EXPECT_TRUE(attributes.write("key_at_index", "123"));
  EXPECT_EQ(contentOf("key_at_index"), "123");
  EXPECT_FALSE(attributes.write("missing", "1"));
  EXPECT_FALSE(fs::exists(directory_ / "missing")) << "writing never creates an attribute";

  // openForWritingError gives the errno from opening the attribute for writing, and 0 when it
  // opens.
  EXPECT_EQ(attributes.openForWritingError("key_at_index"), 0);
  EXPECT_EQ(attributes.openForWritingError("missing"), ENOENT);
  EXPECT_EQ(attributes.openForWritingError("."), EISDIR);
}

TEST_F(SysfsAttributesTest, DeviceIsPresentOnlyAsADirectory) {
  put("file", "x");
  EXPECT_FALSE(SysfsAttributes((directory_ / "none").string()).devicePresent());
  EXPECT_FALSE(SysfsAttributes((directory_ / "file").string()).devicePresent());
  EXPECT_TRUE(SysfsAttributes(directory_.string()).devicePresent());
}

}  // namespace
}  // namespace fanprobe
