/*
 * Tests AppleSmcClient against FakeAppleSmcAttributes, a fake of the driver's attribute files
 * (key_count, key_at_index and per-key values) whose behaviour each case changes. AppleSmcClient
 * answers service matching, open and struct-method calls from that fake, and an Smc opened on top
 * of it issues the key lookups and reads. The cases cover lookup cost over a sorted key table, key
 * info and raw bytes, errno-to-status mapping on open, argument checks, malformed driver answers,
 * locking around each selection, and runProbe's JSON line and exit status.
 */
#include "fanprobe/applesmc_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_applesmc_attributes.h"
#include "fanprobe/probe.h"
#include "fanprobe/smc.h"

namespace fanprobe {
namespace {

using testing::FakeAppleSmcAttributes;
using testing::FakeDriverKey;
using Bytes = std::vector<std::uint8_t>;

// Raw bytes of a value string, for comparing with readKey results.
Bytes bytesOf(const std::string& data) { return Bytes(data.begin(), data.end()); }

// A driver table as a Mac's SMC has it: a few hundred keys sorted by code,
// with the fan keys, blanks inside names and types ("FS! ", "ui8 ") and
// neighbours that differ only in their last byte.
std::vector<FakeDriverKey> sampleTable() {
  // 11 fixed keys plus the 260 generated below make 271, above the 250 that
  // FindsEveryKeyOfASortedTable requires.
  std::vector<FakeDriverKey> keys = {
      {"#KEY", "ui32", std::string("\x00\x00\x01\x2C", 4)},
      {"FNum", "ui8 ", std::string("\x02", 1)},
      {"F0Ac", "fpe2", std::string("\x12\xC0", 2)},
      {"F1Ac", "fpe2", std::string("\x15\x1A", 2)},
      {"F0Mn", "fpe2", std::string("\x0B\xB8", 2)},
      {"F0ID", "{fds", std::string("\x00\x12\x00\x00Left side   ", 16)},
      {"FS! ", "ui16", std::string("\x00\x00", 2)},
      {"FS!!", "ui16", std::string("\x00\x01", 2)},
      {"LKSB", "{lkb", std::string("\x00\x00", 2)},
      {"MSAL", "hex_", std::string("\x2F", 1)},
      {"BATP", "flag", std::string("\x00", 1)},
  };
  for (char group = 'A'; group <= 'Z'; ++group) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      const std::string name = std::string("T") + group + digit + 'P';
      // Each generated value's first byte is the letter index plus the digit, so TZ9P gets 25 + 9
      // = 34, which the last-key case expects.
      const auto value = static_cast<char>((group - 'A') + (digit - '0'));
      keys.push_back({name, "sp78", std::string{value, '\x40'}});
    }
  }
  // Sorting by fourCC gives the numeric order the lookup relies on; afterwards #KEY is first and
  // TZ9P last, as the lookup cases expect.
  std::sort(keys.begin(), keys.end(), [](const FakeDriverKey& a, const FakeDriverKey& b) {
    return fourCC(a.name) < fourCC(b.name);
  });
  return keys;
}

struct OpenSmc {
  FakeAppleSmcAttributes attributes;
  // Member order matters: attributes is built first, client wraps it and smc wraps client.
  AppleSmcClient client{attributes};
  Smc smc{client};

  explicit OpenSmc(std::vector<FakeDriverKey> keys) {
    // Keys are in place before open, so the open happens with the full table present.
    attributes.keys = std::move(keys);
    smc.open();
  }
};

TEST(AppleSmcClient, FindsEveryKeyOfASortedTable) {
  OpenSmc fixture(sampleTable());
  ASSERT_TRUE(fixture.smc.isOpen());
  ASSERT_GT(fixture.attributes.keys.size(), 250u);
  // Two lookups per read, each a binary search: about 2 * (log2(n) + 1) selections.
  const int bound = 2 * (static_cast<int>(std::ceil(std::log2(fixture.attributes.keys.size()))) + 2);
  for (const FakeDriverKey& key : fixture.attributes.keys) {
    SCOPED_TRACE(key.name);
    // Reset for each key so the count covers that read alone.
    fixture.attributes.indexWrites = 0;
    EXPECT_EQ(fixture.smc.readKey(key.name), bytesOf(key.data));
    EXPECT_LE(fixture.attributes.indexWrites, bound);
  }
}

struct LookupCase {
  const char* desc;
  std::string name;
  std::optional<Bytes> bytes;
  // Compared with the key info's type field; 0 in missing-key cases, where it goes unused.
  std::uint32_t dataType;
};

TEST(AppleSmcClient, AnswersSizeAndTypeThenTheRawBytes) {
  // Misses include a name between FS! and FS!!, FS! without its trailing blank, four blanks
  // (before #KEY), zzzz (after TZ9P) and an empty name.
  const LookupCase cases[] = {
      {"fan count", "FNum", Bytes{0x02}, 0x75693820},
      {"fan speed", "F1Ac", Bytes{0x15, 0x1A}, 0x66706532},
      {"name ending in a blank", "FS! ", Bytes{0x00, 0x00}, 0x75693136},
      {"its neighbour", "FS!!", Bytes{0x00, 0x01}, 0x75693136},
      {"first key", "#KEY", Bytes{0x00, 0x00, 0x01, 0x2C}, 0x75693332},
      {"last key", "TZ9P", Bytes{34, 0x40}, 0x73703738},
      {"16-byte value", "F0ID", bytesOf(std::string("\x00\x12\x00\x00Left side   ", 16)),
       0x7B666473},
      {"missing between neighbours", "FS!\"", std::nullopt, 0},
      {"name without its blank", "FS!", std::nullopt, 0},
      {"before the first key", "    ", std::nullopt, 0},
      {"after the last key", "zzzz", std::nullopt, 0},
      {"empty name", "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    OpenSmc fixture(sampleTable());
    ASSERT_TRUE(fixture.smc.isOpen());

    // The read-key-info command is sent straight through callStructMethod with selector 2 and
    // full-size structs, so the answer's size and type can be checked before readKey checks the
    // bytes.
    SMCKeyData request;
    clear(request);
    request.key = fourCC(c.name);
    request.data8 = kSMCReadKeyInfo;
    SMCKeyData answer;
    clear(answer);
    std::size_t answerSize = sizeof answer;
    const kern_return_t status = fixture.client.callStructMethod(
        fixture.smc.conn(), 2, &request, sizeof request, &answer, &answerSize);
    // A missing key must fail with kIOReturnNotFound at the driver call and give nullopt from
    // readKey.
    if (!c.bytes) {
      EXPECT_EQ(status, kIOReturnNotFound);
      EXPECT_EQ(fixture.smc.readKey(c.name), std::nullopt);
      continue;
    }
    ASSERT_EQ(status, kIOReturnSuccess);
    EXPECT_EQ(answer.keyInfo.dataSize, c.bytes->size());
    EXPECT_EQ(answer.keyInfo.dataType, c.dataType);
    EXPECT_EQ(fixture.smc.readKey(c.name), c.bytes);
  }
}

struct OpenCase {
  const char* desc;
  bool present;
  int writeOpenError;
  std::string className;
  bool matches;
  kern_return_t opened;
};

TEST(AppleSmcClient, ServiceExistsWithTheDeviceAndOpensOnlyForRoot) {
  // errno from opening key_at_index for writing decides the status: EACCES and EPERM give
  // NotPrivileged, ENOENT NoDevice, EIO Error; a match needs both a present device and the class
  // AppleSMC.
  const OpenCase cases[] = {
      {"root", true, 0, "AppleSMC", true, kIOReturnSuccess},
      {"not root: key_at_index is not writable", true, EACCES, "AppleSMC", true,
       kIOReturnNotPrivileged},
      {"writing not permitted", true, EPERM, "AppleSMC", true, kIOReturnNotPrivileged},
      {"key_at_index missing", true, ENOENT, "AppleSMC", true, kIOReturnNoDevice},
      {"other failure", true, EIO, "AppleSMC", true, kIOReturnError},
      {"no device", false, 0, "AppleSMC", false, 0},
      {"another class", true, 0, "IOPMrootDomain", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    FakeAppleSmcAttributes attributes;
    attributes.present = c.present;
    attributes.writeOpenError = c.writeOpenError;
    AppleSmcClient client(attributes);

    const io_service_t service = client.match(c.className);
    EXPECT_EQ(service != 0, c.matches);
    if (!c.matches) continue;
    io_connect_t conn = 0;
    EXPECT_EQ(client.open(service, 0, &conn), c.opened);
    // A connection handle is set only when open succeeds.
    EXPECT_EQ(conn != 0, c.opened == kIOReturnSuccess);
    // The service is released whether or not the open worked.
    EXPECT_EQ(client.release(service), kIOReturnSuccess);
  }
}

struct CallCase {
  const char* desc;
  // Changes one of request, selector, input size and output size away from the well-formed
  // baseline built in the loop.
  std::function<void(SMCKeyData&, std::uint32_t&, std::size_t&, std::size_t&)> change;
  kern_return_t status;
};

TEST(AppleSmcClient, RefusesMalformedCalls) {
  // Only selector 2 and the known commands are served: selector 3 and command 7 are unsupported,
  // and 79-byte input or output buffers are too short.
  const CallCase cases[] = {
      {"well formed", [](auto&, auto&, auto&, auto&) {}, kIOReturnSuccess},
      {"another method", [](auto&, std::uint32_t& selector, auto&, auto&) { selector = 3; },
       kIOReturnUnsupported},
      {"short input", [](auto&, auto&, std::size_t& in, auto&) { in = 79; }, kIOReturnBadArgument},
      {"short output", [](auto&, auto&, auto&, std::size_t& out) { out = 79; },
       kIOReturnBadArgument},
      {"unknown command", [](SMCKeyData& request, auto&, auto&, auto&) { request.data8 = 7; },
       kIOReturnUnsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    OpenSmc fixture(sampleTable());
    SMCKeyData request;
    clear(request);
    request.key = fourCC("FNum");
    request.data8 = kSMCReadBytes;
    std::uint32_t selector = 2;
    std::size_t inputSize = sizeof request;
    std::size_t outputSize = sizeof request;
    // The change runs last, on a baseline that already succeeds, so the status reflects that one
    // change.
    c.change(request, selector, inputSize, outputSize);
    SMCKeyData answer;
    clear(answer);
    EXPECT_EQ(fixture.client.callStructMethod(fixture.smc.conn(), selector, &request, inputSize,
                                              &answer, &outputSize),
              c.status);
  }
}

TEST(AppleSmcClient, CallsNeedAnOpenConnection) {
  FakeAppleSmcAttributes attributes;
  attributes.keys = sampleTable();
  AppleSmcClient client(attributes);
  SMCKeyData request;
  clear(request);
  request.key = fourCC("FNum");
  request.data8 = kSMCReadKeyInfo;
  SMCKeyData answer;
  std::size_t answerSize = sizeof answer;
  // A connection handle that open never returned must be refused as not open.
  EXPECT_EQ(client.callStructMethod(0x1103, 2, &request, sizeof request, &answer, &answerSize),
            kIOReturnNotOpen);
}

struct BadDriverCase {
  const char* desc;
  std::function<void(FakeAppleSmcAttributes&)> change;
  std::string key;
  std::optional<Bytes> expected;
};

// The find_if result is dereferenced unchecked, so the name must be in the table; every case uses
// a name from sampleTable.
FakeDriverKey& entry(FakeAppleSmcAttributes& attributes, const std::string& name) {
  return *std::find_if(attributes.keys.begin(), attributes.keys.end(),
                       [&](const FakeDriverKey& key) { return key.name == name; });
}

TEST(AppleSmcClient, BadDriverAnswersAreFailedStatuses) {
  // Bad key_count values (0, unreadable, non-numeric, negative, beyond the table) and an empty or
  // unwritable index all make reads fail; lengths are then kept to at most 32 bytes, and values
  // shorter than their length are padded with zeros.
  const BadDriverCase cases[] = {
      {"key_count 0", [](auto& a) { a.keyCountText = "0\n"; }, "FNum", std::nullopt},
      {"key_count unreadable", [](auto& a) { a.keyCountText = std::optional<std::string>(); },
       "FNum", std::nullopt},
      {"key_count not a number", [](auto& a) { a.keyCountText = "many\n"; }, "FNum",
       std::nullopt},
      {"key_count negative", [](auto& a) { a.keyCountText = "-1\n"; }, "FNum", std::nullopt},
      {"key_count beyond the table", [](auto& a) { a.keyCountText = "4294967295\n"; }, "FNum",
       std::nullopt},
      {"empty table", [](auto& a) { a.keys.clear(); }, "FNum", std::nullopt},
      {"key_at_index refuses writes", [](auto& a) { a.indexWritable = false; }, "FNum",
       std::nullopt},
      {"unsorted names pass the key by",
       [](auto& a) {
         // In this unsorted table the ordered search passes FNum by, so even a present key is not
         // found.
         a.keys = {{"FNum", "ui8 ", "\x02"}, {"F0Ac", "fpe2", "\x12\xC0"}, {"#KEY", "ui32", "1234"}};
       },
       "FNum", std::nullopt},
      {"value unreadable", [](auto& a) { entry(a, "FNum").dataReadable = false; }, "FNum",
       std::nullopt},
      {"length not a number", [](auto& a) { entry(a, "FNum").lengthText = "x\n"; }, "FNum",
       std::nullopt},
      {"length 0", [](auto& a) { entry(a, "FNum").lengthText = "0\n"; }, "FNum", Bytes{}},
      {"length 4294967295 keeps 32 bytes at most",
       [](auto& a) { entry(a, "FNum").lengthText = "4294967295\n"; }, "FNum",
       [] { Bytes b(32, 0); b[0] = 0x02; return b; }()},
      {"value longer than 32 bytes is cut",
       [](auto& a) {
         auto& key = entry(a, "F0ID");
         key.data = std::string(40, 'v');
         key.lengthText = "40\n";
       },
       "F0ID", Bytes(32, 'v')},
      {"value shorter than its length", [](auto& a) { entry(a, "F0Ac").lengthText = "32\n"; },
       "F0Ac", [] { Bytes b(32, 0); b[0] = 0x12; b[1] = 0xC0; return b; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    OpenSmc fixture(sampleTable());
    ASSERT_TRUE(fixture.smc.isOpen());
    // Applied after open has succeeded, so each fault must be caught when reading, not when
    // opening.
    c.change(fixture.attributes);
    EXPECT_EQ(fixture.smc.readKey(c.key), c.expected);
  }
}

TEST(AppleSmcClient, ReversedTableEndsEverySearchQuickly) {
  auto keys = sampleTable();
  // In reversed order the search is misled: a miss is allowed, but a hit must return the right
  // key's bytes and each read may take at most 66 index writes.
  std::reverse(keys.begin(), keys.end());
  OpenSmc fixture(keys);
  for (const FakeDriverKey& key : keys) {
    SCOPED_TRACE(key.name);
    fixture.attributes.indexWrites = 0;
    const auto bytes = fixture.smc.readKey(key.name);
    if (bytes) {
      EXPECT_EQ(*bytes, bytesOf(key.data)) << "a hit must be the right key";
    }
    EXPECT_LE(fixture.attributes.indexWrites, 2 * 33);
  }
}

TEST(AppleSmcClient, HoldsTheKeySelectionForEachSelectAndRead) {
  OpenSmc fixture(sampleTable());
  EXPECT_EQ(fixture.smc.readKey("F0Ac"), bytesOf(std::string("\x12\xC0", 2)));
  EXPECT_FALSE(fixture.attributes.usedWithoutLock);
  EXPECT_FALSE(fixture.attributes.locked) << "released after the read";
  // Two locks per read, one for each selection: the key's information, then its bytes.
  EXPECT_EQ(fixture.attributes.locks, 2) << "one for the key's information, one for its bytes";

  // A lock that cannot be had fails the read: nothing, never a key read unguarded.
  fixture.attributes.lockAvailable = false;
  // With no lock to be had, the read yields nullopt without writing the index even once.
  fixture.attributes.indexWrites = 0;
  EXPECT_EQ(fixture.smc.readKey("F0Ac"), std::nullopt);
  EXPECT_EQ(fixture.attributes.indexWrites, 0);
  EXPECT_FALSE(fixture.attributes.usedWithoutLock);
}

struct EndToEndCase {
  const char* desc;
  std::function<void(FakeAppleSmcAttributes&)> change;
  std::string line;
  int exitStatus;
};

TEST(AppleSmcClient, ProbeRunsOnTheDriver) {
  // fans follows FNum; rpm drops from 1350.5 to 1200 when F1Ac is unreadable or of length 0. The
  // not-root kern_return is the NotPrivileged status that EACCES maps to at open. FNum with length
  // 4294967295 still reads 2, since its first byte is kept. Every failure exits with 1.
  const EndToEndCase cases[] = {
      {"two fans", [](auto&) {}, R"({"ok":true,"fans":2,"rpm":1350.5})" "\n", 0},
      {"second fan unreadable", [](auto& a) { entry(a, "F1Ac").dataReadable = false; },
       R"({"ok":true,"fans":2,"rpm":1200})" "\n", 0},
      {"no device", [](auto& a) { a.present = false; },
       R"({"ok":false,"error":"找不到 AppleSMC 服务"})" "\n", 1},
      {"not root", [](auto& a) { a.writeOpenError = EACCES; },
       R"({"ok":false,"error":"无法打开 AppleSMC（需要管理员权限），kern_return=-536870207"})" "\n",
       1},
      {"key_count 0", [](auto& a) { a.keyCountText = "0\n"; },
       R"({"ok":false,"error":"读取 FNum 失败（SMC 拒绝访问，通常需要管理员权限）"})" "\n", 1},
      {"key_count unreadable", [](auto& a) { a.keyCountText = std::optional<std::string>(); },
       R"({"ok":false,"error":"读取 FNum 失败（SMC 拒绝访问，通常需要管理员权限）"})" "\n", 1},
      {"unsorted names hide FNum",
       [](auto& a) {
         a.keys = {{"FNum", "ui8 ", "\x02"}, {"F0Ac", "fpe2", "\x12\xC0"}, {"#KEY", "ui32", "1234"}};
       },
       R"({"ok":false,"error":"读取 FNum 失败（SMC 拒绝访问，通常需要管理员权限）"})" "\n", 1},
      {"reversed names", [](auto& a) { std::reverse(a.keys.begin(), a.keys.end()); },
       R"({"ok":false,"error":"读取 FNum 失败（SMC 拒绝访问，通常需要管理员权限）"})" "\n", 1},
      {"FNum length 4294967295", [](auto& a) { entry(a, "FNum").lengthText = "4294967295\n"; },
       R"({"ok":true,"fans":2,"rpm":1350.5})" "\n", 0},
      {"fan length 0", [](auto& a) { entry(a, "F1Ac").lengthText = "0\n"; },
       R"({"ok":true,"fans":2,"rpm":1200})" "\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    FakeAppleSmcAttributes attributes;
    attributes.keys = sampleTable();
    // The change is made before the client exists, so even the open in runProbe sees it.
    c.change(attributes);
    AppleSmcClient client(attributes);
    const Emission emission = runProbe(client);
    EXPECT_EQ(emission.line, c.line);
    EXPECT_EQ(emission.exitStatus, c.exitStatus);
  }
}

}  // namespace
}  // namespace fanprobe
