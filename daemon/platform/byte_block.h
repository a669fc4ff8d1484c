#pragma once

// Sixteen bytes tested at once, through the compiler's vector types: every target has them (SSE2
// on x86-64, NEON on arm64, plain words where there is neither).

#include <cstdint>
#include <cstring>

namespace vorn::platform {

using ByteBlock = unsigned char __attribute__((vector_size(16)));

/// The sixteen bytes from `at`, which needs no alignment.
inline ByteBlock loadBlock(const char* at) {
  ByteBlock block;
  std::memcpy(&block, at, sizeof block);
  return block;
}

/// Whether any byte of `block` is nonzero: after a comparison, whether it held anywhere.
inline bool anySet(ByteBlock block) {
  std::uint64_t halves[2];
  std::memcpy(halves, &block, sizeof block);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace vorn::platform
