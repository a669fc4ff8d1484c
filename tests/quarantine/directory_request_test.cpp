// Reading the request that names one quarantine directory, shared by restore and delete.

#include "quarantine/directory_request.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::quarantine {
namespace {

using namespace std::string_literals;

// `directory` is what decodeDirectoryRequest must return, or nullopt when the payload is refused.
struct RequestCase {
  const char* desc;
  std::string payload;
  std::optional<std::string> directory;
};

TEST(DirectoryRequest, ReadsOnlyAStringDirectory) {
  // Only the JSON shape is judged: any string is taken, empty or with .. or a NUL, while other
  // types, text after the object, invalid UTF-8 and nesting a hundred levels deep are refused.
  const RequestCase cases[] = {
      {"the directory", R"({"directory":"/Q/1-A"})", "/Q/1-A"},
      {"other members ignored", R"({"other":[1,{"x":null}],"directory":"/Q/1-A","more":false})", "/Q/1-A"},
      {"the path is not judged", R"({"directory":"../x"})", "../x"},
      {"an empty text", R"({"directory":""})", ""},
      {"a NUL kept whole", R"({"directory":"/Q/a\u0000b"})", "/Q/a\0b"s},
      {"non-ASCII text", R"({"directory":"/Q/名字"})", "/Q/名字"},
      {"not JSON", "directory", std::nullopt},
      {"empty payload", "", std::nullopt},
      {"an array", R"(["/Q/1-A"])", std::nullopt},
      {"a string", R"("/Q/1-A")", std::nullopt},
      {"two objects", R"({"directory":"/Q/1-A"}{})", std::nullopt},
      {"no directory", R"({"dir":"/Q/1-A"})", std::nullopt},
      {"directory null", R"({"directory":null})", std::nullopt},
      {"directory a number", R"({"directory":7})", std::nullopt},
      {"directory a list", R"({"directory":["/Q/1-A"]})", std::nullopt},
      {"invalid UTF-8", "{\"directory\":\"/Q/\xFF\"}", std::nullopt},
      {"nested too deep", R"({"x":)" + std::string(100, '[') + std::string(100, ']') + R"(,"directory":"/Q"})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeDirectoryRequest(c.payload), c.directory) << c.desc;
  }
}

// `{"directory":"/Q/nnn..."}` of exactly `size` bytes.
std::string payloadOfSize(std::size_t size) {
  const std::string frame = R"({"directory":"/Q/"})";
  // The frame is the payload without any n, 19 bytes, so a size of 1 MiB gives 1048576 - 19 =
  // 1048557 n's.
  return R"({"directory":"/Q/)" + std::string(size - frame.size(), 'n') + R"("})";
}

TEST(DirectoryRequest, APayloadOverOneMiBIsNotRead) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string exact = payloadOfSize(kMiB);
  ASSERT_EQ(exact.size(), kMiB);
  auto read = decodeDirectoryRequest(exact);
  ASSERT_TRUE(read);
  // The directory read back is the payload minus only its JSON syntax, so the whole 1 MiB was
  // read.
  EXPECT_EQ(read->size(), kMiB - std::string(R"({"directory":""})").size());
  EXPECT_EQ(decodeDirectoryRequest(payloadOfSize(kMiB + 1)), std::nullopt);
}

}  // namespace
}  // namespace vorn::quarantine
