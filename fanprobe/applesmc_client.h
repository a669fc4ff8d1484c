#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "fanprobe/applesmc_attributes.h"
#include "fanprobe/smc_key_data.h"
#include "fanprobe/user_client.h"

namespace fanprobe {

/// The AppleSMC user client met by the Linux applesmc driver.
///
/// The service exists when the driver's device does. Opening needs write
/// access to "key_at_index" (root, in practice) and otherwise answers
/// kIOReturnNotPrivileged. Method 2 takes an SMCKeyData: command 9 answers the
/// key's size and type in `keyInfo`, command 5 its raw value in `bytes` (at
/// most 32 bytes). The key is found by a binary search over the driver's key
/// table, which it keeps sorted by code; a key that is not found answers
/// kIOReturnNotFound, a failed attribute access kIOReturnIOError. Each read holds the driver's
/// key selection (AppleSmcAttributes::lockSelection) from its first selection to its last
/// attribute read, and fails with kIOReturnIOError when it cannot.
class AppleSmcClient final : public UserClient {
 public:
  explicit AppleSmcClient(AppleSmcAttributes& attributes) : attributes_(attributes) {}

  io_service_t match(std::string_view className) override;
  kern_return_t open(io_service_t service, std::uint32_t type, io_connect_t* connect) override;
  kern_return_t callStructMethod(io_connect_t connection, std::uint32_t selector,
                                 const void* input, std::size_t inputSize, void* output,
                                 std::size_t* outputSize) override;
  kern_return_t release(io_object_t object) override;

 private:
  kern_return_t selectKey(std::uint32_t key);
  std::optional<std::uint32_t> codeAt(std::uint32_t index);
  kern_return_t readKeyInfo(std::uint32_t key, SMCKeyInfo& info);
  kern_return_t readBytes(std::uint32_t key, SMCKeyData& answer);

  AppleSmcAttributes& attributes_;
  bool serviceHeld_ = false;
  bool connectionOpen_ = false;
};

}  // namespace fanprobe
