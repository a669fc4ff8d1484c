#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include <boost/json/basic_parser_impl.hpp>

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

namespace detail {
namespace {

// Hands the events of Boost's parser on to a sink. Strings, keys and numbers may come in parts;
// they are gathered first. A number is read from its own text by the rules of `parseObject`: a
// whole number as a signed 64-bit integer when negative, unsigned when not, else (out of range, or
// with a fraction or an exponent) as the nearest finite double; a number beyond the finite doubles
// makes the text unreadable.
class BoostEvents {
 public:
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  explicit BoostEvents(EventSink& sink) : sink_(sink) {}

  // How many events the sink has taken.
  std::size_t delivered() const { return delivered_; }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) { return taken(sink_.start_object()); }
  bool on_object_end(std::size_t, boost::json::error_code&) { return taken(sink_.end_object()); }
  bool on_array_begin(boost::json::error_code&) { return taken(sink_.start_array()); }
  bool on_array_end(std::size_t, boost::json::error_code&) { return taken(sink_.end_array()); }
  bool on_null(boost::json::error_code&) { return taken(sink_.null()); }
  bool on_bool(bool value, boost::json::error_code&) { return taken(sink_.boolean(value)); }

  bool on_key_part(boost::json::string_view part, std::size_t, boost::json::error_code&) { return gather(part); }
  bool on_key(boost::json::string_view last, std::size_t, boost::json::error_code&) {
    return text(last, &EventSink::key);
  }
  bool on_string_part(boost::json::string_view part, std::size_t, boost::json::error_code&) { return gather(part); }
  bool on_string(boost::json::string_view last, std::size_t, boost::json::error_code&) {
    return text(last, &EventSink::string);
  }

  bool on_number_part(boost::json::string_view part, boost::json::error_code&) { return gather(part); }
  // A whole number the parser read in one piece has the value it reports, exactly; only its kind
  // follows the sign in the text ("-0" is a signed zero).
  bool on_int64(std::int64_t value, boost::json::string_view last, boost::json::error_code&) {
    if (!text_.empty()) return number(last);
    return taken(last.front() == '-' ? sink_.number_integer(value)
                                     : sink_.number_unsigned(static_cast<std::uint64_t>(value)));
  }
  bool on_uint64(std::uint64_t value, boost::json::string_view last, boost::json::error_code&) {
    if (!text_.empty()) return number(last);
    return taken(sink_.number_unsigned(value));
  }
  bool on_double(double, boost::json::string_view last, boost::json::error_code&) { return number(last); }

  // Comments are not JSON; the parser is told to refuse them.
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return false; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return false; }

 private:
  bool taken(bool ok) {
    delivered_ += ok ? 1 : 0;
    return ok;
  }

  bool gather(boost::json::string_view part) {
    text_.append(part.data(), part.size());
    return true;
  }

  // A key or string read in one piece, as nearly all are, goes to the sink where it lies; one read
  // in parts goes once gathered.
  bool text(boost::json::string_view last, bool (EventSink::*deliver)(std::string_view)) {
    if (text_.empty()) return taken((sink_.*deliver)(std::string_view(last.data(), last.size())));
    gather(last);
    const bool ok = (sink_.*deliver)(text_);
    text_.clear();
    return taken(ok);
  }

  bool number(boost::json::string_view last) {
    gather(last);
    const bool ok = numberOfText();
    text_.clear();
    return taken(ok);
  }

  bool numberOfText() {
    const char* first = text_.data();
    const char* end = first + text_.size();
    if (text_.find_first_of(".eE") == std::string::npos) {
      if (text_.front() == '-') {
        std::int64_t value = 0;
        const auto [at, error] = std::from_chars(first, end, value);
        if (error == std::errc() && at == end) return sink_.number_integer(value);
      } else {
        std::uint64_t value = 0;
        const auto [at, error] = std::from_chars(first, end, value);
        if (error == std::errc() && at == end) return sink_.number_unsigned(value);
      }
    }
    // The daemon keeps the C locale, so the decimal point is a period.
    const double value = std::strtod(text_.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    return sink_.number_float(value, text_);
  }

  EventSink& sink_;
  std::string text_;
  std::size_t delivered_ = 0;
};

// Reads the whole text again with the value-tree library's own parser, handing the sink only the
// events after the first `skip`. Boost's parser refuses an exponent beyond the 32-bit range even
// where the number is plainly zero ("0e9999999999", "1e-9999999999"); this reads on from there.
class EventsAfter {
 public:
  EventsAfter(EventSink& sink, std::size_t skip) : sink_(sink), skip_(skip) {}

  bool null() { return skipped() || sink_.null(); }
  bool boolean(bool value) { return skipped() || sink_.boolean(value); }
  bool number_integer(std::int64_t value) { return skipped() || sink_.number_integer(value); }
  bool number_unsigned(std::uint64_t value) { return skipped() || sink_.number_unsigned(value); }
  bool number_float(double value, const std::string& text) { return skipped() || sink_.number_float(value, text); }
  bool string(std::string& value) { return skipped() || sink_.string(value); }
  bool binary(Value::binary_t&) { return false; }
  bool key(std::string& name) { return skipped() || sink_.key(name); }
  bool start_object(std::size_t) { return ++depth_ <= kMaxDepth && (skipped() || sink_.start_object()); }
  bool end_object() {
    --depth_;
    return skipped() || sink_.end_object();
  }
  bool start_array(std::size_t) { return ++depth_ <= kMaxDepth && (skipped() || sink_.start_array()); }
  bool end_array() {
    --depth_;
    return skipped() || sink_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool skipped() {
    if (skip_ == 0) return false;
    --skip_;
    return true;
  }

  EventSink& sink_;
  std::size_t skip_;
  int depth_ = 0;
};

}  // namespace

bool readEvents(std::string_view text, EventSink& sink) {
  // A leading byte order mark is passed over, as the value-tree reader does.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string_view body = text;
  // A NUL ends the text, also for the value-tree reader; one inside a string is refused either way.
  // (A bus string never holds one.)
  body = body.substr(0, body.find('\0'));
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  if (body.empty()) return false;
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = false;
  try {
    boost::json::basic_parser<BoostEvents> parser(options, sink);
    boost::json::error_code error;
    const std::size_t used = parser.write_some(/*more=*/false, body.data(), body.size(), error);
    if (!error) return used == body.size();  // anything after the value is refused
    if (error != boost::json::error::exponent_overflow) return false;
    EventsAfter rest(sink, parser.handler().delivered());
    return Value::sax_parse(text.begin(), text.end(), &rest, nlohmann::detail::input_format_t::json,
                            /*strict=*/true);
  } catch (...) {
    return false;
  }
}

}  // namespace detail

}  // namespace vorn::platform::json
