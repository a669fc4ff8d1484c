/*
 * Checks how the text of a login.defs file is read: a key's value is taken from lines that start
 * with the key, and numbers are parsed with C-style base prefixes. homeMode and lowestUserUid
 * build on that and fall back to 0700 and 1000 when the value is missing or unusable.
 */
#include "common/login_defs.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::tools {
namespace {

// One login.defs text and the home mode expected from it.
struct ModeCase {
  const char* desc;
  std::string defs;
  unsigned mode;
};

// Each value below is read by its prefix, for example 0x1e8 is 488, which is 0750 in octal, and
// decimal 448 is 0700. Any value that fails to parse, or has bits beyond the permission bits such
// as 04700, gives the fallback 0700.
TEST(LoginDefs, HomeModeIsHomeModeWhereSetToAPermissionModeElse0700) {
  const ModeCase cases[] = {
      {"an empty file", "", 0700},
      {"Debian's commented-out line", "# HOME_MODE is used by useradd(8)\n#HOME_MODE\t0700\n", 0700},
      {"an octal value", "HOME_MODE\t0750\n", 0750},
      {"blanks around the line", "   HOME_MODE   0755  \r\n", 0755},
      {"a decimal value, as the shadow tools read it", "HOME_MODE 448\n", 0700},
      {"a hexadecimal value", "HOME_MODE 0x1e8\n", 0750},
      {"a quoted value", "HOME_MODE \"0710\"\n", 0710},
      {"the last line wins", "HOME_MODE 0750\nHOME_MODE 0711\n", 0711},
      {"a longer key is another key", "HOME_MODEX 0755\n", 0700},
      {"a key in lower case is another key", "home_mode 0755\n", 0700},
      {"no value", "HOME_MODE\n", 0700},
      {"not a number", "HOME_MODE rwx\n", 0700},
      {"trailing junk", "HOME_MODE 0750x\n", 0700},
      {"a set-id bit is no home mode", "HOME_MODE 04700\n", 0700},
      {"a negative value", "HOME_MODE -1\n", 0700},
      {"a value too large for a long", "HOME_MODE 99999999999999999999999\n", 0700},
      {"among other keys", "UMASK 022\nHOME_MODE 0700\nUID_MIN 1000\n", 0700},
      {"no final line feed", "UMASK 022\nHOME_MODE 0751", 0751},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(homeMode(c.defs), c.mode);
  }
}

// The same fallback rule applies to UID_MIN: a commented-out, non-numeric or negative value gives
// 1000.
TEST(LoginDefs, LowestUserUidIsUidMinElse1000) {
  EXPECT_EQ(lowestUserUid(""), 1000u);
  EXPECT_EQ(lowestUserUid("UID_MIN\t\t\t 500\n"), 500u);
  EXPECT_EQ(lowestUserUid("#UID_MIN 500\n"), 1000u);
  EXPECT_EQ(lowestUserUid("UID_MIN many\n"), 1000u);
  EXPECT_EQ(lowestUserUid("UID_MIN -5\n"), 1000u);
}

// A key with no value yields an empty string, while a missing key yields nullopt. A number must
// start with a digit, so a sign or a leading blank is refused, and "09" fails because 9 is not an
// octal digit.
TEST(LoginDefs, ValuesAndNumbers) {
  EXPECT_EQ(loginDefsValue("A 1\nB two words\n", "B"), "two words");
  EXPECT_EQ(loginDefsValue("A 1\n", "B"), std::nullopt);
  EXPECT_EQ(loginDefsValue("B\n", "B"), "");
  EXPECT_EQ(loginDefsNumber("010"), 8);
  EXPECT_EQ(loginDefsNumber("10"), 10);
  EXPECT_EQ(loginDefsNumber("0x10"), 16);
  EXPECT_EQ(loginDefsNumber(""), std::nullopt);
  EXPECT_EQ(loginDefsNumber("+1"), std::nullopt);
  EXPECT_EQ(loginDefsNumber(" 1"), std::nullopt);
  EXPECT_EQ(loginDefsNumber("09"), std::nullopt);
}

}  // namespace
}  // namespace vorn::tools
