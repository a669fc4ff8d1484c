#include "platform/json.h"

#include <cmath>
#include <limits>

namespace vorn::platform::json {

namespace {

// Whether no array or object in `text` opens inside `kMaxDepth` others. Exact for well-formed
// JSON; anything else fails to parse anyway. Checked before parsing because the parser's own
// filtering hook rescans a container each time one of its members is dropped or ends, which makes
// a long list of objects cost quadratic time.
bool withinDepth(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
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
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<Value> parseObject(std::string_view text) {
  if (!withinDepth(text)) return std::nullopt;
  try {
    Value value = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

const std::string* stringMember(const Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

const Value* arrayMember(const Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return nullptr;
  return &*it;
}

bool isAbsent(const Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null();
}

namespace {

std::optional<Number> numberOf(const Value& value) {
  if (value.is_number_unsigned()) return Number(value.get<std::uint64_t>());
  if (value.is_number_integer()) return Number(value.get<std::int64_t>());
  if (value.is_number_float()) return Number(value.get<double>());
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> wholeUnsigned(const Value& value, std::uint64_t max) {
  auto number = numberOf(value);
  if (!number) return std::nullopt;
  return wholeUnsigned(*number, max);
}

std::optional<std::int64_t> wholeSigned(const Value& value) {
  auto number = numberOf(value);
  if (!number) return std::nullopt;
  return wholeSigned(*number);
}

std::optional<std::uint64_t> wholeUnsigned(Number number, std::uint64_t max) {
  std::uint64_t n = 0;
  if (const auto* u = std::get_if<std::uint64_t>(&number)) {
    n = *u;
  } else if (const auto* s = std::get_if<std::int64_t>(&number)) {
    if (*s < 0) return std::nullopt;
    n = static_cast<std::uint64_t>(*s);
  } else {
    const double d = std::get<double>(number);
    // 2^64 is the first whole double outside the unsigned range.
    if (!(d >= 0) || d != std::floor(d) || d >= 18446744073709551616.0) return std::nullopt;
    n = static_cast<std::uint64_t>(d);
  }
  if (n > max) return std::nullopt;
  return n;
}

std::optional<std::int64_t> wholeSigned(Number number) {
  if (const auto* u = std::get_if<std::uint64_t>(&number)) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*u);
  }
  if (const auto* s = std::get_if<std::int64_t>(&number)) return *s;
  const double d = std::get<double>(number);
  // [-2^63, 2^63) holds exactly the doubles that fit.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::floor(d)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

bool appendString(std::string& out, std::string_view text) {
  // Printable ASCII other than the quote and the backslash is written as it is; paths are nearly
  // always only that, and copying them whole is much faster than the library's byte-wise escaping.
  // Looked at whole, with no early exit, so that the compiler can test many bytes at once.
  bool plain = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    plain &= byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
  }
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return true;
  }
  auto escaped = encodeCompact(Ordered(std::string(text)));
  if (!escaped) return false;
  out += *escaped;
  return true;
}

std::optional<std::string> encodeCompact(const Ordered& value) {
  try {
    return value.dump(-1, ' ', false, Ordered::error_handler_t::strict);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vorn::platform::json
