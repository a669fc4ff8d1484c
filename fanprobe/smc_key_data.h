#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace fanprobe {

/// Version sub-record of SMCKeyData; always zero in requests.
struct SMCVers {
  std::uint8_t major;
  std::uint8_t minor;
  std::uint8_t build;
  std::uint8_t reserved;
  std::uint16_t release;
};

/// Power-limit sub-record of SMCKeyData; always zero in requests.
struct SMCPLimit {
  std::uint16_t version;
  std::uint16_t length;
  std::uint32_t cpuPLimit;
  std::uint32_t gpuPLimit;
  std::uint32_t memPLimit;
};

/// Size and type of a key's value. Its natural layout ends in 3 filler bytes,
/// which is how the AppleSMC user client reads the record.
struct SMCKeyInfo {
  std::uint32_t dataSize;
  std::uint32_t dataType;
  std::uint8_t dataAttributes;
};

/// The 80-byte parameter record exchanged with the AppleSMC user client, in
/// native byte order. `bytes` holds the key's value in the SMC's own order.
struct SMCKeyData {
  std::uint32_t key;
  SMCVers vers;
  SMCPLimit pLimitData;
  SMCKeyInfo keyInfo;
  std::uint8_t result;
  std::uint8_t status;
  std::uint8_t data8;
  std::uint32_t data32;
  std::array<std::uint8_t, 32> bytes;
};

static_assert(std::is_standard_layout_v<SMCKeyData> && std::is_trivially_copyable_v<SMCKeyData>);

static_assert(sizeof(SMCVers) == 6 && alignof(SMCVers) == 2);
static_assert(offsetof(SMCVers, release) == 4);

static_assert(sizeof(SMCPLimit) == 16 && alignof(SMCPLimit) == 4);
static_assert(offsetof(SMCPLimit, length) == 2 && offsetof(SMCPLimit, cpuPLimit) == 4 &&
              offsetof(SMCPLimit, gpuPLimit) == 8 && offsetof(SMCPLimit, memPLimit) == 12);

static_assert(sizeof(SMCKeyInfo) == 12 && alignof(SMCKeyInfo) == 4);
static_assert(offsetof(SMCKeyInfo, dataType) == 4 && offsetof(SMCKeyInfo, dataAttributes) == 8);

static_assert(sizeof(SMCKeyData) == 80 && alignof(SMCKeyData) == 4);
static_assert(offsetof(SMCKeyData, key) == 0);
static_assert(offsetof(SMCKeyData, vers) == 4);
static_assert(offsetof(SMCKeyData, pLimitData) == 12);
static_assert(offsetof(SMCKeyData, keyInfo) == 28);
static_assert(offsetof(SMCKeyData, result) == 40);
static_assert(offsetof(SMCKeyData, status) == 41);
static_assert(offsetof(SMCKeyData, data8) == 42);
static_assert(offsetof(SMCKeyData, data32) == 44);
static_assert(offsetof(SMCKeyData, bytes) == 48);

/// Sets every byte of `record`, filler included, to zero.
inline void clear(SMCKeyData& record) { std::memset(&record, 0, sizeof record); }

}  // namespace fanprobe
