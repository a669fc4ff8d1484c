/*
 * Drives runProbe against a FakeUserClient, and emit against plain JSON objects, each through a
 * table of cases run under SCOPED_TRACE so that a failure names its case. A ProbeCase sets the
 * fake's service, open status, connection and key answers. runProbe then yields an Emission whose
 * line and exit status are compared, and the fake's keysAsked log fixes which keys got an
 * information request and in what order. The emit cases check that ok leads, that members keep
 * their insertion order, and that text which is not UTF-8 yields an empty line.
 */
#include "fanprobe/probe.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_user_client.h"

namespace fanprobe {
namespace {

using testing::FakeKey;
using testing::FakeUserClient;
using Json = boost::json::object;

// The fake copies these type codes unchanged into the information answer's dataType.
constexpr std::uint32_t kUi8 = 0x75693820;   // "ui8 "
constexpr std::uint32_t kFpe2 = 0x66706532;  // "fpe2"

// The key's dataSize equals its byte count, so count({}) yields a key whose dataSize is 0.
FakeKey count(std::vector<std::uint8_t> bytes) {
  return {.dataSize = static_cast<std::uint32_t>(bytes.size()), .dataType = kUi8, .bytes = bytes};
}
FakeKey speed(std::vector<std::uint8_t> bytes) {
  return {.dataSize = static_cast<std::uint32_t>(bytes.size()), .dataType = kFpe2, .bytes = bytes};
}
// The bytes form a valid speed (0x12C0 is 4800, which gives 1200 rpm), so only the chosen status,
// on the information call or on the value call, makes the key fail.
FakeKey failing(kern_return_t infoStatus, kern_return_t readStatus) {
  return {.dataSize = 2, .dataType = kFpe2, .bytes = {0x12, 0xC0},
          .infoStatus = infoStatus, .readStatus = readStatus};
}

// Holds nine names, FNum and then F0Ac through F7Ac: the requests expected whenever FNum is eight
// or more, since no fan past F7Ac is ever asked.
const std::vector<std::string> kAllEight = {"FNum", "F0Ac", "F1Ac", "F2Ac", "F3Ac",
                                            "F4Ac", "F5Ac", "F6Ac", "F7Ac"};

// The defaults match FakeUserClient's own: a nonzero service and connection, an open that
// succeeds, no keys and no key requests expected.
struct ProbeCase {
  const char* desc;
  std::map<std::string, FakeKey> keys = {};
  std::string line;
  int exitStatus;
  std::vector<std::string> keysAsked = {};
  io_service_t service = 0x2a03;
  kern_return_t openStatus = kIOReturnSuccess;
  io_connect_t connection = 0x2b03;
};

// A missing service, a refused open, a zero connection, or an FNum that fails or is missing each
// gives ok false and exit 1, with the open status printed as signed decimal. Once FNum is read the
// result is ok with exit 0, and fans that fail or are short are skipped.
TEST(RunProbe, ReportsFanCountAndHighestSpeed) {
  // Speeds take the first two bytes as a big-endian number divided by 4. For example, {0x12,0xC0}
  // is 4800, giving 1200; {0x15,0x1A} is 5402, giving 1350.5; and {0xFF,0xFF} is 65535, giving
  // 16383.75. The rpm is the highest speed read. fans echoes FNum's first byte as an unsigned
  // value, even when it is past eight. The fake fills at most 32 value bytes, whatever dataSize
  // claims.
  const ProbeCase cases[] = {
      {.desc = "no AppleSMC service",
       .line = R"({"ok":false,"error":"找不到 AppleSMC 服务"})" "\n",
       .exitStatus = 1,
       .service = 0},
      {.desc = "open refused with the high bit set: signed decimal",
       .line = R"({"ok":false,"error":"无法打开 AppleSMC（需要管理员权限），kern_return=-536870207"})" "\n",
       .exitStatus = 1,
       .openStatus = kIOReturnNotPrivileged},
      {.desc = "open refused with a small positive status",
       .line = R"({"ok":false,"error":"无法打开 AppleSMC（需要管理员权限），kern_return=5"})" "\n",
       .exitStatus = 1,
       .openStatus = 5},
      {.desc = "open succeeds without a connection",
       .line = R"({"ok":false,"error":"无法打开 AppleSMC（需要管理员权限），kern_return=0"})" "\n",
       .exitStatus = 1,
       .connection = 0},
      {.desc = "FNum information call fails",
       .keys = {{"FNum", failing(kIOReturnNotPrivileged, kIOReturnSuccess)}},
       .line = R"({"ok":false,"error":"读取 FNum 失败（SMC 拒绝访问，通常需要管理员权限）"})" "\n",
       .exitStatus = 1,
       .keysAsked = {"FNum"}},
      {.desc = "FNum value call fails",
       .keys = {{"FNum", failing(kIOReturnSuccess, kIOReturnError)}},
       .line = R"({"ok":false,"error":"读取 FNum 失败（SMC 拒绝访问，通常需要管理员权限）"})" "\n",
       .exitStatus = 1,
       .keysAsked = {"FNum"}},
      {.desc = "FNum missing",
       .line = R"({"ok":false,"error":"读取 FNum 失败（SMC 拒绝访问，通常需要管理员权限）"})" "\n",
       .exitStatus = 1,
       .keysAsked = {"FNum"}},
      {.desc = "empty FNum gives 0 fans yet F0Ac is read",
       .keys = {{"FNum", count({})}, {"F0Ac", speed({0x12, 0xC0})}},
       .line = R"({"ok":true,"fans":0,"rpm":1200})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac"}},
      {.desc = "FNum 0 still reads F0Ac",
       .keys = {{"FNum", count({0})}},
       .line = R"({"ok":true,"fans":0,"rpm":0})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac"}},
      {.desc = "FNum 10 is reported as read but only eight fans are read",
       .keys = {{"FNum", count({10})}, {"F8Ac", speed({0xFF, 0xFF})}, {"F9Ac", speed({0xFF, 0xFF})}},
       .line = R"({"ok":true,"fans":10,"rpm":0})" "\n",
       .exitStatus = 0,
       .keysAsked = kAllEight},
      {.desc = "FNum 255 is unsigned",
       .keys = {{"FNum", count({255})}, {"F7Ac", speed({0x00, 0x04})}},
       .line = R"({"ok":true,"fans":255,"rpm":1})" "\n",
       .exitStatus = 0,
       .keysAsked = kAllEight},
      {.desc = "only FNum's first byte counts",
       .keys = {{"FNum", count({1, 9, 9})}, {"F0Ac", speed({0x00, 0x08})}},
       .line = R"({"ok":true,"fans":1,"rpm":2})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac"}},
      {.desc = "1200 and 1350.5 give 1350.5",
       .keys = {{"FNum", count({2})}, {"F0Ac", speed({0x12, 0xC0})}, {"F1Ac", speed({0x15, 0x1A})}},
       .line = R"({"ok":true,"fans":2,"rpm":1350.5})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac", "F1Ac"}},
      {.desc = "a lower later speed does not replace the highest",
       .keys = {{"FNum", count({3})},
                {"F0Ac", speed({0x1F, 0x40})},
                {"F1Ac", speed({0x0F, 0xA0})},
                {"F2Ac", speed({0x00, 0x01})}},
       .line = R"({"ok":true,"fans":3,"rpm":2000})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac", "F1Ac", "F2Ac"}},
      {.desc = "quarter steps and the largest speed print exactly",
       .keys = {{"FNum", count({2})}, {"F0Ac", speed({0x00, 0x01})}, {"F1Ac", speed({0xFF, 0xFF})}},
       .line = R"({"ok":true,"fans":2,"rpm":16383.75})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac", "F1Ac"}},
      {.desc = "a single quarter",
       .keys = {{"FNum", count({1})}, {"F0Ac", speed({0x00, 0x01})}},
       .line = R"({"ok":true,"fans":1,"rpm":0.25})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac"}},
      {.desc = "bytes after the first two are ignored",
       .keys = {{"FNum", count({1})}, {"F0Ac", speed({0x12, 0xC0, 0xFF, 0xFF})}},
       .line = R"({"ok":true,"fans":1,"rpm":1200})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac"}},
      {.desc = "failed, short and zero fans are skipped: rpm 0, still ok",
       .keys = {{"FNum", count({4})},
                {"F0Ac", failing(kIOReturnError, kIOReturnSuccess)},
                {"F1Ac", failing(kIOReturnSuccess, kIOReturnError)},
                {"F2Ac", speed({0x12})},
                {"F3Ac", speed({0x00, 0x00})}},
       .line = R"({"ok":true,"fans":4,"rpm":0})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac", "F1Ac", "F2Ac", "F3Ac"}},
      {.desc = "a skipped fan does not hide the next",
       .keys = {{"FNum", count({2})}, {"F1Ac", speed({0x12, 0xC0})}},
       .line = R"({"ok":true,"fans":2,"rpm":1200})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac", "F1Ac"}},
      {.desc = "dataSize 4294967295 for FNum reads 32 bytes and counts the first",
       .keys = {{"FNum", {.dataSize = 4294967295u, .dataType = kUi8, .bytes = {1, 2, 3}}},
                {"F0Ac", {.dataSize = 40, .dataType = kFpe2, .bytes = {0x12, 0xC0}}}},
       .line = R"({"ok":true,"fans":1,"rpm":1200})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac"}},
      {.desc = "dataSize 32 for a fan speed",
       .keys = {{"FNum", count({1})}, {"F0Ac", {.dataSize = 32, .dataType = kFpe2, .bytes = {0x12, 0xC0}}}},
       .line = R"({"ok":true,"fans":1,"rpm":1200})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac"}},
      {.desc = "dataSize 0 for a fan speed is short",
       .keys = {{"FNum", count({1})}, {"F0Ac", {.dataSize = 0, .dataType = kFpe2, .bytes = {0x12, 0xC0}}}},
       .line = R"({"ok":true,"fans":1,"rpm":0})" "\n",
       .exitStatus = 0,
       .keysAsked = {"FNum", "F0Ac"}},
  };
  // A fresh fake for each case keeps one case's calls out of the next case's keysAsked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    FakeUserClient client;
    client.service = c.service;
    client.openStatus = c.openStatus;
    client.connection = c.connection;
    // setKey stores each name under its fourCC code. Names absent from c.keys answer
    // kIOReturnNotFound.
    for (const auto& [name, key] : c.keys) client.setKey(name, key);

    const Emission emission = runProbe(client);

    EXPECT_EQ(emission.line, c.line);
    EXPECT_EQ(emission.exitStatus, c.exitStatus);
    // keysAsked lists only information requests, so an empty list means no key was asked at all.
    EXPECT_EQ(client.keysAsked(), c.keysAsked);
  }
}

// ok chooses the leading flag and the exit status, 0 for true and 1 for false.
struct EmitCase {
  const char* desc;
  bool ok;
  Json members;
  std::string line;
  int exitStatus;
};

// A member named ok cannot replace the leading flag. Quotes and control characters are escaped,
// while non-ASCII text stays raw UTF-8. Invalid UTF-8 empties the whole line, but the exit status
// still follows ok.
TEST(Emit, WritesOneCompactLineWithOkFirst) {
  const EmitCase cases[] = {
      {"success members follow ok in their order", true, Json{{"fans", 2}, {"rpm", 1200}},
       R"({"ok":true,"fans":2,"rpm":1200})" "\n", 0},
      {"a fraction keeps its digits", true, Json{{"rpm", 1350.5}},
       R"({"ok":true,"rpm":1350.5})" "\n", 0},
      {"members are not sorted", true, Json{{"z", 1}, {"a", 2}},
       R"({"ok":true,"z":1,"a":2})" "\n", 0},
      {"non-ASCII text is written as raw UTF-8", false, Json{{"error", "找不到 AppleSMC 服务"}},
       "{\"ok\":false,\"error\":\"\xE6\x89\xBE\xE4\xB8\x8D\xE5\x88\xB0 AppleSMC "
       "\xE6\x9C\x8D\xE5\x8A\xA1\"}\n",
       1},
      {"quotes and control characters are escaped", false, Json{{"error", "a\"b\n"}},
       R"({"ok":false,"error":"a\"b\n"})" "\n", 1},
      {"no members", true, Json{}, "{\"ok\":true}\n", 0},
      {"a member named ok cannot override the flag", false, Json{{"ok", true}},
       "{\"ok\":false}\n", 1},
      {"text that is not UTF-8 writes nothing", false, Json{{"error", "bad \xFF"}}, "", 1},
      {"text that is not UTF-8 writes nothing, status kept", true, Json{{"x", "\xC3"}}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // emit returns the line instead of writing it, so each case compares the exact bytes, trailing
    // newline included.
    const Emission emission = emit(c.ok, c.members);
    EXPECT_EQ(emission.line, c.line);
    EXPECT_EQ(emission.exitStatus, c.exitStatus);
  }
}

}  // namespace
}  // namespace fanprobe
