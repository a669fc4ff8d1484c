#include "platform/json_write.h"

#include <cmath>

#include <boost/json/serializer.hpp>

#include "platform/unicode.h"

namespace vorn::platform::json {

bool appendString(std::string& out, std::string_view text) {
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
