/*
 * Tests diskutil's argument checks in two steps. resetUserPermissionsArgument accepts only the
 * exact words resetUserPermissions and / followed by one more argument, and hands that last one on
 * unchecked. parseUserId turns it into a uid only when it is nothing but ASCII decimal digits
 * whose value lies below the all-ones 32-bit value.
 */
#include "diskutil/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::tools {
namespace {

struct ArgumentsCase {
  const char* desc;
  std::vector<std::string> arguments;
  std::optional<std::string> uidText;
};

TEST(DiskutilCommandLine, AcceptsOnlyResetUserPermissionsOfTheRootVolume) {
  const ArgumentsCase cases[] = {
      {"the one form", {"resetUserPermissions", "/", "1001"}, "1001"},
      {"the user id text is handed on unchecked", {"resetUserPermissions", "/", " x "}, " x "},
      {"an empty user id text is handed on", {"resetUserPermissions", "/", ""}, ""},
      {"no arguments", {}, std::nullopt},
      {"no user id", {"resetUserPermissions", "/"}, std::nullopt},
      {"one argument too many", {"resetUserPermissions", "/", "1001", "x"}, std::nullopt},
      {"another volume", {"resetUserPermissions", "/home", "1001"}, std::nullopt},
      {"another verb", {"repairPermissions", "/", "1001"}, std::nullopt},
      {"the verb in other case", {"resetuserpermissions", "/", "1001"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // Optionals compare with their presence, so nullopt and an empty string differ: an empty third
    // argument is handed on as "" and refused only later, by parseUserId.
    EXPECT_EQ(resetUserPermissionsArgument(c.arguments), c.uidText);
  }
}

struct UidCase {
  const char* desc;
  std::string text;
  std::optional<uid_t> uid;
};

// 4294967295 is the all-ones 32-bit value, (uid_t)-1, so the highest accepted id is one less;
// 99999999999 and the 200 nines overflow 32 bits and must not wrap to a valid id.
TEST(DiskutilCommandLine, AUserIdIsDecimalDigitsInRange) {
  // The NUL case is built with an explicit length of 5 so that the string really holds the NUL; a
  // plain literal would end at it.
  const UidCase cases[] = {
      {"root", "0", 0},
      {"an ordinary user", "1001", 1001},
      {"leading zeros are still decimal", "0501", 501},
      {"the highest user id", "4294967294", 4294967294u},
      {"the all-ones value means no user", "4294967295", std::nullopt},
      {"too large", "99999999999", std::nullopt},
      {"far too large", std::string(200, '9'), std::nullopt},
      {"empty", "", std::nullopt},
      {"letters", "abc", std::nullopt},
      {"a negative number", "-1", std::nullopt},
      {"a plus sign", "+1", std::nullopt},
      {"a blank before", " 1001", std::nullopt},
      {"a blank after", "1001 ", std::nullopt},
      {"a line feed after", "1001\n", std::nullopt},
      {"hexadecimal", "0x3e9", std::nullopt},
      {"a NUL inside", std::string("10\0" "01", 5), std::nullopt},
      {"non-ASCII digits", "１００１", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(parseUserId(c.text), c.uid);
  }
}

}  // namespace
}  // namespace vorn::tools
