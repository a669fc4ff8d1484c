/*
 * Escapes text for one line of output. sequenceLength checks one UTF-8 sequence at a position
 * against the ranges its lead byte allows. printable walks the text with it, copying valid
 * sequences and writing octal escapes for ill-formed bytes, C0 controls, DEL, the backslash and
 * the two-byte C1 controls.
 */
#include "common/printable.h"

#include <cstddef>
#include <cstdint>

namespace vorn::tools {
namespace {

// Always three digits: 0x0A becomes "\012" and 0xFF becomes "\377".
void appendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + ((byte >> 6) & 7));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when it is ill-formed.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Only the second byte's range is narrowed; any later byte must be a plain continuation byte,
  // 0x80 to 0xBF.
  unsigned char low = 0x80, high = 0xBF;  // the range allowed for the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as ill-formed, so only its lead byte is
  // escaped and the remaining bytes are judged one at a time.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequenceLength(text, at);
    // C1 controls U+0080 to U+009F are encoded as 0xC2 0x80 to 0xC2 0x9F, and both bytes are
    // escaped, so 0xC2 0x85 becomes "\302\205".
    const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    // An ill-formed sequence advances by one byte only. So in 0xE2 '(' the 0xE2 becomes "\342" and
    // the '(' still passes unchanged.
    if (length == 0) {
      appendOctal(out, lead);
      ++at;
    } else if (length == 1 && (lead < 0x20 || lead == 0x7F || lead == '\\')) {
      appendOctal(out, lead);
      ++at;
    } else if (c1) {
      appendOctal(out, lead);
      appendOctal(out, static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace vorn::tools
