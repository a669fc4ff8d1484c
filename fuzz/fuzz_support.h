#pragma once

// Shared by the fuzz targets: the input as text, and a check that stops the run loudly.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vorn::fuzz {

inline std::string_view textOf(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Takes the text before the first `separator` (unit separator by default, which input rarely
/// holds by chance) off the front of `input`, so that one input can carry several texts.
inline std::string_view takeField(std::string_view& input, char separator = '\x1f') {
  const std::size_t at = input.find(separator);
  const std::string_view field = input.substr(0, at);
  input.remove_prefix(at == std::string_view::npos ? input.size() : at + 1);
  return field;
}

[[noreturn]] inline void violated(const char* what, std::string_view input) {
  std::fprintf(stderr, "oracle violated: %s for input of %zu bytes\n", what, input.size());
  std::abort();
}

}  // namespace vorn::fuzz
