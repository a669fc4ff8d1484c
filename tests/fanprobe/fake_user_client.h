#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fanprobe/smc.h"
#include "fanprobe/smc_key_data.h"
#include "fanprobe/user_client.h"

namespace fanprobe::testing {

/// One key as the fake SMC answers it.
struct FakeKey {
  std::uint32_t dataSize = 0;
  std::uint32_t dataType = 0;
  /// The value answer's bytes; only the first 32 fit in the record.
  std::vector<std::uint8_t> bytes = {};
  kern_return_t infoStatus = kIOReturnSuccess;
  kern_return_t readStatus = kIOReturnSuccess;
};

/// One call the fake received, with a byte copy of the record sent.
struct FakeCall {
  enum class Kind { Match, Open, CallStructMethod, Release };
  Kind kind = Kind::Match;
  std::string className = {};   // Match
  io_object_t object = 0;       // Open: service; CallStructMethod: connection; Release: object
  std::uint32_t selector = 0;   // Open: type; CallStructMethod: selector
  std::size_t inputSize = 0;    // CallStructMethod
  std::size_t outputSize = 0;   // CallStructMethod: the size offered
  SMCKeyData input{};           // CallStructMethod
};

/// A user client that answers chosen bytes or statuses per key and records
/// every call. Answers carry decoys where the caller must not look: the
/// information answer's `bytes` are 0xEE, the value answer's `keyInfo` is junk.
class FakeUserClient : public UserClient {
 public:
  io_service_t service = 0x2a03;
  kern_return_t openStatus = kIOReturnSuccess;
  io_connect_t connection = 0x2b03;
  std::size_t reportedOutputSize = sizeof(SMCKeyData);
  std::map<std::uint32_t, FakeKey> keys;
  std::vector<FakeCall> calls;

  void setKey(std::string_view name, FakeKey key) { keys[fourCC(name)] = std::move(key); }

  io_service_t match(std::string_view className) override {
    calls.push_back({.kind = FakeCall::Kind::Match, .className = std::string(className)});
    return service;
  }

  kern_return_t open(io_service_t object, std::uint32_t type, io_connect_t* connect) override {
    calls.push_back({.kind = FakeCall::Kind::Open, .object = object, .selector = type});
    if (openStatus == kIOReturnSuccess) *connect = connection;
    return openStatus;
  }

  kern_return_t callStructMethod(io_connect_t conn, std::uint32_t selector, const void* input,
                                 std::size_t inputSize, void* output,
                                 std::size_t* outputSize) override {
    FakeCall call{.kind = FakeCall::Kind::CallStructMethod,
                  .object = conn,
                  .selector = selector,
                  .inputSize = inputSize,
                  .outputSize = *outputSize};
    clear(call.input);
    std::memcpy(&call.input, input, std::min(inputSize, sizeof call.input));
    calls.push_back(call);
    if (conn != connection || selector != kSMCKeyMethod || inputSize != sizeof(SMCKeyData)) {
      return kIOReturnBadArgument;
    }
    const auto found = keys.find(call.input.key);
    if (found == keys.end()) return kIOReturnNotFound;
    const FakeKey& key = found->second;

    SMCKeyData answer;
    clear(answer);
    answer.key = call.input.key;
    if (call.input.data8 == kSMCReadKeyInfo) {
      if (key.infoStatus != kIOReturnSuccess) return key.infoStatus;
      answer.keyInfo.dataSize = key.dataSize;
      answer.keyInfo.dataType = key.dataType;
      answer.bytes.fill(0xEE);
    } else if (call.input.data8 == kSMCReadBytes) {
      if (key.readStatus != kIOReturnSuccess) return key.readStatus;
      answer.keyInfo.dataSize = 0x0BAD;
      std::copy_n(key.bytes.begin(), std::min(key.bytes.size(), answer.bytes.size()),
                  answer.bytes.begin());
    } else {
      return kIOReturnUnsupported;
    }
    std::memcpy(output, &answer, std::min(*outputSize, sizeof answer));
    *outputSize = reportedOutputSize;
    return kIOReturnSuccess;
  }

  kern_return_t release(io_object_t object) override {
    calls.push_back({.kind = FakeCall::Kind::Release, .object = object});
    return kIOReturnSuccess;
  }

  /// The calls of one kind, in order.
  std::vector<FakeCall> callsOf(FakeCall::Kind kind) const {
    std::vector<FakeCall> result;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(result),
                 [kind](const FakeCall& call) { return call.kind == kind; });
    return result;
  }

  /// The names of the keys whose information was asked, in order.
  std::vector<std::string> keysAsked() const {
    std::vector<std::string> names;
    for (const FakeCall& call : callsOf(FakeCall::Kind::CallStructMethod)) {
      if (call.input.data8 != kSMCReadKeyInfo) continue;
      std::string name;
      for (int shift = 24; shift >= 0; shift -= 8) {
        if (const auto byte = static_cast<char>(call.input.key >> shift); byte != 0) name += byte;
      }
      names.push_back(name);
    }
    return names;
  }
};

}  // namespace fanprobe::testing
