/*
 * Checks, against a FakeUserClient that records every call it receives, how key names pack into
 * four-character codes, how readKey asks first for a key's information and then its value and cuts
 * the answer to the announced size, and how open matches, opens and releases the service. Each
 * readKey test calls open on the Smc before reading, and the recorded calls are then inspected by
 * kind and order.
 */
#include "fanprobe/smc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fake_user_client.h"

namespace fanprobe {
namespace {

using testing::FakeCall;
using testing::FakeKey;
using testing::FakeUserClient;
using Bytes = std::vector<std::uint8_t>;

struct FourCCCase {
  const char* desc;
  std::string name;
  std::uint32_t code;
};

TEST(FourCC, PacksEachScalarIntoTheLowBits) {
  // The expected codes shift in each scalar by eight bits and OR it in, so 'F','N','u','m' (0x46,
  // 0x4E, 0x75, 0x6D) give 0x464E756D, letters before the last four of a longer name fall off the
  // top of the 32 bits, and an invalid byte counts as 0xFFFD, so 0xFFFD then 'A' gives 0xFFFD41.
  const FourCCCase cases[] = {
      {"fan count key", "FNum", 0x464E756D},
      {"first fan speed", "F0Ac", 0x46304163},
      {"last fan speed read", "F7Ac", 0x46374163},
      {"trailing blank is a letter", "FS! ", 0x46532120},
      {"two letters leave the high bytes zero", "ab", 0x6162},
      {"empty name", "", 0},
      {"longer name keeps its last four letters", "xyFNum", 0x464E756D},
      {"scalar below 256 takes one byte", "\xC3\xA9", 0xE9},
      {"scalar above 255 overlaps the letter before it", "a\xE2\x82\xAC", 0x61AC},
      {"four-byte scalar", "\xF0\x9F\x98\x80", 0x1F600},
      {"invalid UTF-8 counts as U+FFFD", "\xFF" "A", 0xFFFD41},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fourCC(c.name), c.code) << c.desc;
  }
}

// The record readKey must send, built field by field on a zeroed record.
SMCKeyData expectedRequest(const std::string& name, std::uint8_t command, std::uint32_t dataSize,
                           std::uint32_t dataType) {
  SMCKeyData record;
  // Starting from a cleared record matters because expectSameBytes compares whole records with
  // memcmp, so padding and every field the request leaves unset must also be zero in what readKey
  // sends.
  clear(record);
  record.key = fourCC(name);
  record.data8 = command;
  record.keyInfo.dataSize = dataSize;
  record.keyInfo.dataType = dataType;
  return record;
}

void expectSameBytes(const SMCKeyData& actual, const SMCKeyData& expected) {
  EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << "request record differs";
}

Bytes counting(std::size_t n) {
  Bytes bytes(n);
  // Bytes run 1, 2, ... n, so a cut or shifted copy shows up as a mismatch; no case asks for more
  // than 40, so the values never wrap.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

struct ReadKeyCase {
  const char* desc;
  FakeKey key;
  std::optional<Bytes> expected;
  // The size the fake reports back as written; it defaults to a full record, and one case sets it
  // to 0 to show readKey does not depend on it.
  std::size_t reportedOutputSize = sizeof(SMCKeyData);
};

TEST(ReadKey, TakesDataSizeBytesFromTheValueAnswer) {
  constexpr std::uint32_t kType = 0x66706532;  // "fpe2"
  const ReadKeyCase cases[] = {
      {"dataSize 2 yields the first two bytes",
       {.dataSize = 2, .dataType = kType, .bytes = {0x12, 0xC0, 0x77, 0x88}},
       Bytes{0x12, 0xC0}},
      {"dataSize 0 yields the empty list although both calls succeed",
       {.dataSize = 0, .dataType = kType, .bytes = {0x12, 0xC0}},
       Bytes{}},
      {"dataSize 32 yields the whole field",
       {.dataSize = 32, .dataType = kType, .bytes = counting(32)},
       counting(32)},
      {"dataSize 40 is cut to 32 bytes",
       {.dataSize = 40, .dataType = kType, .bytes = counting(40)},
       counting(32)},
      {"dataSize 4294967295 is cut to 32 bytes",
       {.dataSize = 4294967295u, .dataType = kType, .bytes = counting(32)},
       counting(32)},
      {"bytes beyond what the user client wrote are zero",
       {.dataSize = 4, .dataType = kType, .bytes = {9}},
       Bytes{9, 0, 0, 0}},
      {"the size the user client reports back is ignored",
       {.dataSize = 2, .dataType = kType, .bytes = {0x01, 0x02}},
       Bytes{0x01, 0x02},
       0},
      {"non-zero status from the information call yields nothing",
       {.dataSize = 2, .dataType = kType, .bytes = {1, 2}, .infoStatus = kIOReturnNotPrivileged},
       std::nullopt},
      {"non-zero status from the value call yields nothing",
       {.dataSize = 2, .dataType = kType, .bytes = {1, 2}, .readStatus = kIOReturnError},
       std::nullopt},
      {"a status of 1 is a failure too",
       {.dataSize = 0, .dataType = kType, .readStatus = 1},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    FakeUserClient client;
    client.reportedOutputSize = c.reportedOutputSize;
    client.setKey("F0Ac", c.key);
    Smc smc(client);
    smc.open();
    ASSERT_TRUE(smc.isOpen());

    EXPECT_EQ(smc.readKey("F0Ac"), c.expected);

    const auto calls = client.callsOf(FakeCall::Kind::CallStructMethod);
    // Only a failed information call spares the value call; a failed value call still makes two
    // calls.
    const bool firstFails = c.key.infoStatus != kIOReturnSuccess;
    ASSERT_EQ(calls.size(), firstFails ? 1u : 2u);
    for (const FakeCall& call : calls) {
      EXPECT_EQ(call.object, client.connection);
      // Both requests use the same connection, selector 2 and 80-byte input and output records,
      // whatever the key answers.
      EXPECT_EQ(call.selector, 2u);
      EXPECT_EQ(call.inputSize, 80u);
      EXPECT_EQ(call.outputSize, 80u);
    }
    // The first request carries only the key and command 9, with size and type zero; the second
    // repeats the key with command 5 and the dataSize and dataType from the first answer, passing
    // even 4294967295 on uncut although readKey returns at most 32 bytes.
    expectSameBytes(calls[0].input, expectedRequest("F0Ac", 9, 0, 0));
    if (!firstFails) {
      expectSameBytes(calls[1].input, expectedRequest("F0Ac", 5, c.key.dataSize, kType));
    }
  }
}

TEST(ReadKey, UnknownKeyYieldsNothingAfterOneCall) {
  FakeUserClient client;
  Smc smc(client);
  smc.open();
  // With nothing set for this key, readKey yields nothing and makes only the information call.
  EXPECT_EQ(smc.readKey("F9Ac"), std::nullopt);
  EXPECT_EQ(client.callsOf(FakeCall::Kind::CallStructMethod).size(), 1u);
}

struct OpenCase {
  const char* desc;
  io_service_t service;
  kern_return_t openStatus;
  io_connect_t connection;
  bool isOpen;
};

TEST(SmcOpen, MatchesOpensAndReleasesTheService) {
  const OpenCase cases[] = {
      {"open succeeds", 0x2a03, kIOReturnSuccess, 0x2b03, true},
      {"open refused", 0x2a03, kIOReturnNotPrivileged, 0x2b03, false},
      {"open succeeds without a connection", 0x2a03, kIOReturnSuccess, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    FakeUserClient client;
    client.service = c.service;
    client.openStatus = c.openStatus;
    client.connection = c.connection;
    Smc smc(client);
    smc.open();

    EXPECT_EQ(smc.service(), c.service);
    EXPECT_EQ(smc.opened(), c.openStatus);
    EXPECT_EQ(smc.isOpen(), c.isOpen);
    // conn keeps the connection only when opening succeeded, and isOpen also needs it to be
    // non-zero, so a success with connection 0 still counts as closed.
    EXPECT_EQ(smc.conn(), c.openStatus == kIOReturnSuccess ? c.connection : 0u);
    // The order is fixed: match by class name, open the matched service with type 0, then release
    // the service whether or not opening succeeded.
    ASSERT_EQ(client.calls.size(), 3u);
    EXPECT_EQ(client.calls[0].kind, FakeCall::Kind::Match);
    EXPECT_EQ(client.calls[0].className, "AppleSMC");
    EXPECT_EQ(client.calls[1].kind, FakeCall::Kind::Open);
    EXPECT_EQ(client.calls[1].object, c.service);
    EXPECT_EQ(client.calls[1].selector, 0u) << "type";
    EXPECT_EQ(client.calls[2].kind, FakeCall::Kind::Release);
    EXPECT_EQ(client.calls[2].object, c.service);
  }
}

TEST(SmcOpen, StopsWhenNoServiceMatches) {
  FakeUserClient client;
  client.service = 0;
  Smc smc(client);
  smc.open();
  // Without a matching service, open neither opens nor releases anything.
  EXPECT_EQ(smc.service(), 0u);
  EXPECT_FALSE(smc.isOpen());
  ASSERT_EQ(client.calls.size(), 1u);
  EXPECT_EQ(client.calls[0].kind, FakeCall::Kind::Match);
}

}  // namespace
}  // namespace fanprobe
