#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn::platform::json {

/// A parsed JSON value, as the strict readers see it.
using Value = nlohmann::json;
/// A JSON value whose object members keep the order in which they were added.
using Ordered = nlohmann::ordered_json;

/// A request payload longer than this many bytes is refused unread: a caller cannot make the
/// daemon hold, parse or write out more than this for one call.
inline constexpr std::size_t kMaxPayloadBytes = 1024 * 1024;

/// Arrays and objects nested deeper than this make a text unreadable.
inline constexpr int kMaxDepth = 64;

/// `text` parsed as exactly one JSON object of well-formed UTF-8, nested no deeper than
/// `kMaxDepth`; none for anything else.
std::optional<Value> parseObject(std::string_view text);

/// The string member `key` of `object`; null when it is missing or not a string.
const std::string* stringMember(const Value& object, const char* key);

/// The array member `key` of `object`; null when it is missing or not an array.
const Value* arrayMember(const Value& object, const char* key);

/// Whether member `key` is missing from `object` or holds null.
bool isAbsent(const Value& object, const char* key);

/// `value` when it is a JSON number holding a whole number from 0 to `max`.
std::optional<std::uint64_t> wholeUnsigned(const Value& value, std::uint64_t max);

/// `value` when it is a JSON number holding a whole number in the signed 64-bit range.
std::optional<std::int64_t> wholeSigned(const Value& value);

/// Appends `text` to `out` as a JSON string, exactly as `encodeCompact` writes a string; false,
/// with `out` unchanged, when `text` is not valid UTF-8. Lets writers of long lists of records skip
/// building a value tree.
bool appendString(std::string& out, std::string_view text);

/// Compact UTF-8 text of `value` (no blanks or line breaks, non-ASCII written raw); none when
/// it cannot be encoded.
std::optional<std::string> encodeCompact(const Ordered& value);

}  // namespace vorn::platform::json
