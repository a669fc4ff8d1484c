#include "platform/json_write.h"

#include <array>
#include <cmath>

#include <boost/json/serializer.hpp>

#include "platform/unicode.h"

namespace vorn::platform::json {

namespace {

// Printable ASCII but the quote and the backslash: the bytes a JSON string holds as they are.
constexpr auto kStandsAsItIs = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7F; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

bool needsNoEscaping(std::string_view text) {
  bool plain = true;
  for (const char c : text) plain &= kStandsAsItIs[static_cast<unsigned char>(c)];
  return plain;
}

}  // namespace

bool appendString(std::string& out, std::string_view text) {
  // Paths and names nearly always need no escaping, and are copied as they are: bench_approvals
  // writes its approval of 500 entries in about 21 µs this way, 37 µs or more through the serializer.
  if (needsNoEscaping(text)) {
    out += '"';
    out += text;
    out += '"';
    return true;
  }
  // Boost writes any byte it does not escape as it is, so the check is ours.
  if (!isValidUtf8(text)) return false;
  boost::json::serializer writer;
  writer.reset(boost::json::string_view(text.data(), text.size()));
  // Room for the text and its quotes first, which is all a text with nothing to escape needs; the
  // rest, if any, in steps of the same size.
  const std::size_t room = text.size() + 2;
  std::size_t end = out.size();
  do {
    out.resize(end + room);
    end += writer.read(out.data() + end, room).size();
  } while (!writer.done());
  out.resize(end);
  return true;
}

namespace {

// As the reading side expects a double: with a fraction or an exponent, and null for what JSON
// cannot hold.
void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char digits[32];
  const std::string_view written(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  out += written;
  if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

bool appendValue(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      return true;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return true;
    case boost::json::kind::int64:
      appendNumber(out, value.get_int64());
      return true;
    case boost::json::kind::uint64:
      appendNumber(out, value.get_uint64());
      return true;
    case boost::json::kind::double_:
      appendDouble(out, value.get_double());
      return true;
    case boost::json::kind::string: {
      const boost::json::string& text = value.get_string();
      return appendString(out, std::string_view(text.data(), text.size()));
    }
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out += ',';
        first = false;
        if (!appendValue(out, element)) return false;
      }
      out += ']';
      return true;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out += ',';
        first = false;
        if (!appendString(out, std::string_view(member.key().data(), member.key().size()))) return false;
        out += ':';
        if (!appendValue(out, member.value())) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace vorn::platform::json
