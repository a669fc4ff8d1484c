#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fanprobe {

/// Status of a user-client call: 0 on success, an IOReturn code otherwise.
using kern_return_t = std::int32_t;
/// Handle of a matched service or an open connection; 0 means none.
using io_object_t = std::uint32_t;
using io_service_t = io_object_t;
using io_connect_t = io_object_t;

// IOReturn codes (sys_iokit | sub_iokit_common | code), as the system numbers them.
inline constexpr kern_return_t kIOReturnSuccess = 0;
inline constexpr kern_return_t kIOReturnError = static_cast<kern_return_t>(0xE00002BC);
inline constexpr kern_return_t kIOReturnNoDevice = static_cast<kern_return_t>(0xE00002C0);
inline constexpr kern_return_t kIOReturnNotPrivileged = static_cast<kern_return_t>(0xE00002C1);
inline constexpr kern_return_t kIOReturnBadArgument = static_cast<kern_return_t>(0xE00002C2);
inline constexpr kern_return_t kIOReturnUnsupported = static_cast<kern_return_t>(0xE00002C7);
inline constexpr kern_return_t kIOReturnIOError = static_cast<kern_return_t>(0xE00002CA);
inline constexpr kern_return_t kIOReturnNotOpen = static_cast<kern_return_t>(0xE00002CD);
inline constexpr kern_return_t kIOReturnNotFound = static_cast<kern_return_t>(0xE00002F0);

/// A kernel service reached through a user-client connection, shaped after the
/// IOKit calls the probe makes. Implementations never throw.
class UserClient {
 public:
  virtual ~UserClient() = default;

  /// The first service whose class matches `className`
  /// (IOServiceGetMatchingService with IOServiceMatching); 0 when none matches.
  virtual io_service_t match(std::string_view className) = 0;

  /// Opens a connection of `type` to `service` for this task (IOServiceOpen).
  /// Sets `*connect` only on success.
  virtual kern_return_t open(io_service_t service, std::uint32_t type, io_connect_t* connect) = 0;

  /// Calls method `selector` of `connection` with `inputSize` bytes at `input`
  /// (IOConnectCallStructMethod). Writes at most `*outputSize` bytes to `output`
  /// and sets `*outputSize` to the number written.
  virtual kern_return_t callStructMethod(io_connect_t connection, std::uint32_t selector,
                                         const void* input, std::size_t inputSize, void* output,
                                         std::size_t* outputSize) = 0;

  /// Drops the caller's reference to `object` (IOObjectRelease).
  virtual kern_return_t release(io_object_t object) = 0;
};

}  // namespace fanprobe
