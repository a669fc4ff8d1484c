#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fanprobe/smc_key_data.h"
#include "fanprobe/user_client.h"

namespace fanprobe {

/// Class name of the kernel service that owns the SMC.
inline constexpr std::string_view kAppleSMCClassName = "AppleSMC";
/// The user-client method that exchanges one SMCKeyData record.
inline constexpr std::uint32_t kSMCKeyMethod = 2;
/// `data8` commands: ask for a key's size and type, read a key's value.
inline constexpr std::uint8_t kSMCReadKeyInfo = 9;
inline constexpr std::uint8_t kSMCReadBytes = 5;
/// Byte size of the record in and out of every SMC call.
inline constexpr std::size_t structSize = sizeof(SMCKeyData);

/// Packs a key name into its 32-bit code: each Unicode scalar is shifted in
/// from the right, so "FNum" gives 0x464E756D. Shorter names leave the high
/// bytes zero, longer ones keep their last four letters, and scalars above 255
/// overlap the letters before them. Invalid UTF-8 counts as U+FFFD.
std::uint32_t fourCC(std::string_view name);

/// The program's one connection to the AppleSMC user client.
class Smc {
 public:
  explicit Smc(UserClient& client) : client_(client) {}

  /// Matches "AppleSMC", opens it with type 0 and releases the service
  /// whatever the open answered. Call once, before any read.
  void open();

  /// The matched service; 0 when none matched.
  io_service_t service() const { return service_; }
  /// The connection; 0 until an open gave one.
  io_connect_t conn() const { return conn_; }
  /// What the open answered.
  kern_return_t opened() const { return opened_; }
  /// Whether the open succeeded and gave a connection.
  bool isOpen() const { return opened_ == kIOReturnSuccess && conn_ != 0; }

  /// Reads key `name` in two calls (its information, then its value): the
  /// first min(dataSize, 32) bytes of the value, empty when dataSize is 0, or
  /// nothing when either call answers a non-zero status.
  std::optional<std::vector<std::uint8_t>> readKey(std::string_view name);

 private:
  kern_return_t call(const SMCKeyData& request, SMCKeyData& answer);

  UserClient& client_;
  io_service_t service_ = 0;
  io_connect_t conn_ = 0;
  kern_return_t opened_ = kIOReturnSuccess;
};

}  // namespace fanprobe
