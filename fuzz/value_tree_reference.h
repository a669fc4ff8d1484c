#pragma once

// A whole text read as one object with an independent library, under the limits the daemon's
// reader keeps: nesting no deeper than `kMaxDepth`, and no exponent beyond 32 bits.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json.h"

namespace vorn::fuzz::reference {

// Whether no container in `text` opens inside `kMaxDepth` others and no number's exponent needs
// more than 31 bits. Exact for well-formed JSON; anything else fails to parse anyway.
inline bool withinLimits(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > platform::json::kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if ((c == 'e' || c == 'E') && at > 0 && text[at - 1] >= '0' && text[at - 1] <= '9') {
      std::size_t digit = at + 1;
      if (digit < text.size() && (text[digit] == '+' || text[digit] == '-')) ++digit;
      std::int64_t exponent = 0;
      for (; digit < text.size() && text[digit] >= '0' && text[digit] <= '9'; ++digit) {
        exponent = exponent * 10 + (text[digit] - '0');
        if (exponent > 2147483647) return false;
      }
    }
  }
  return true;
}

inline std::optional<nlohmann::json> objectByValueTree(std::string_view text) {
  if (!withinLimits(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

inline std::optional<platform::json::Number> numberOf(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return platform::json::Number(value.get<std::uint64_t>());
  if (value.is_number_integer()) return platform::json::Number(value.get<std::int64_t>());
  if (value.is_number_float()) return platform::json::Number(value.get<double>());
  return std::nullopt;
}

}  // namespace vorn::fuzz::reference
