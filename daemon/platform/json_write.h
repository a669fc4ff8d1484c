#pragma once

// Writing JSON text: strings escaped by Boost.JSON's serializer after a UTF-8 check, numbers in
// decimal, and everything else appended by the writers themselves as fixed keys.

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace vorn::platform::json {

/// Appends `text` to `out` as a JSON string: the quote, the backslash and control characters
/// escaped (\b \f \n \r \t, else \u00xx in lower-case hex), everything else, non-ASCII included,
/// as it is. False, with `out` unchanged, when `text` is not valid UTF-8.
bool appendString(std::string& out, std::string_view text);

/// Appends the whole number `value` in decimal.
template <std::integral Number>
void appendNumber(std::string& out, Number value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

/// Appends `value` as compact JSON (no blanks or line breaks, object members in their order), a
/// double in the fewest digits that read back as it. False when a text in it is not valid UTF-8
/// (`out` then holds part of it).
bool appendValue(std::string& out, const boost::json::value& value);

}  // namespace vorn::platform::json
