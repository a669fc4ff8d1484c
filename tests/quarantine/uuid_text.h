#pragma once

#include <cctype>
#include <string_view>

namespace vorn::test {

/// Whether `text` is a UUID in canonical upper-case form, 8-4-4-4-12 hexadecimal digits.
inline bool isUpperUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

/// Whether `text` is a decimal number without sign or leading zeros.
inline bool isDecimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace vorn::test
