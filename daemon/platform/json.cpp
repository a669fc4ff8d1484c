#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include <boost/json/basic_parser_impl.hpp>

namespace vorn::platform::json {

namespace {

// The text a reader reads: a NUL ends it (a bus string never holds one, and one inside a string
// is refused either way), and a leading byte order mark is passed over.
std::string_view bodyOf(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string_view body = text.substr(0, text.find('\0'));
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  return body;
}

boost::json::parse_options strictOptions() {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = false;
  return options;
}

}  // namespace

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
// they are gathered first. A number is read from its own text: a whole number as a signed 64-bit
// integer when negative, unsigned when not, else (out of range, or with a fraction or an exponent)
// as the nearest finite double; a number beyond the finite doubles makes the text unreadable.
class BoostEvents {
 public:
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  explicit BoostEvents(EventSink& sink, std::size_t maxTextBytes = static_cast<std::size_t>(-1))
      : sink_(sink), maxTextBytes_(maxTextBytes) {}

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) { return sink_.start_object(); }
  bool on_object_end(std::size_t, boost::json::error_code&) { return sink_.end_object(); }
  bool on_array_begin(boost::json::error_code&) { return sink_.start_array(); }
  bool on_array_end(std::size_t, boost::json::error_code&) { return sink_.end_array(); }
  bool on_null(boost::json::error_code&) { return sink_.null(); }
  bool on_bool(bool value, boost::json::error_code&) { return sink_.boolean(value); }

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
    return sink_.number(last.front() == '-' ? Number(value) : Number(static_cast<std::uint64_t>(value)));
  }
  bool on_uint64(std::uint64_t value, boost::json::string_view last, boost::json::error_code&) {
    if (!text_.empty()) return number(last);
    return sink_.number(Number(value));
  }
  bool on_double(double, boost::json::string_view last, boost::json::error_code&) { return number(last); }

  // Comments are not JSON; the parser is told to refuse them.
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return false; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return false; }

 private:
  bool gather(boost::json::string_view part) {
    if (part.size() > maxTextBytes_ - text_.size()) return false;
    text_.append(part.data(), part.size());
    return true;
  }

  // A key or string read in one piece, as nearly all are, goes to the sink where it lies; one read
  // in parts goes once gathered.
  bool text(boost::json::string_view last, bool (EventSink::*deliver)(std::string_view)) {
    if (text_.empty()) return (sink_.*deliver)(std::string_view(last.data(), last.size()));
    gather(last);
    const bool ok = (sink_.*deliver)(text_);
    text_.clear();
    return ok;
  }

  bool number(boost::json::string_view last) {
    gather(last);
    const bool ok = numberOfText();
    text_.clear();
    return ok;
  }

  bool numberOfText() {
    const char* first = text_.data();
    const char* end = first + text_.size();
    if (text_.find_first_of(".eE") == std::string::npos) {
      if (text_.front() == '-') {
        std::int64_t value = 0;
        const auto [at, error] = std::from_chars(first, end, value);
        if (error == std::errc() && at == end) return sink_.number(Number(value));
      } else {
        std::uint64_t value = 0;
        const auto [at, error] = std::from_chars(first, end, value);
        if (error == std::errc() && at == end) return sink_.number(Number(value));
      }
    }
    // The daemon keeps the C locale, so the decimal point is a period.
    const double value = std::strtod(text_.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    return sink_.number(Number(value));
  }

  EventSink& sink_;
  std::size_t maxTextBytes_;
  std::string text_;
};

}  // namespace

bool readEvents(std::string_view text, EventSink& sink) {
  const std::string_view body = bodyOf(text);
  if (body.empty()) return false;
  // Running out of memory refuses the text like any it cannot hold; it must not end the daemon.
  try {
    boost::json::basic_parser<BoostEvents> parser(strictOptions(), sink);
    boost::json::error_code error;
    const std::size_t used = parser.write_some(/*more=*/false, body.data(), body.size(), error);
    return !error && used == body.size();  // anything after the value is refused
  } catch (const std::bad_alloc&) {
    return false;
  }
}

struct Stream::Parser {
  Parser(EventSink& sink, std::size_t maxTextBytes) : parser(strictOptions(), sink, maxTextBytes) {}
  boost::json::basic_parser<BoostEvents> parser;
};

Stream::Stream(EventSink& sink, std::size_t maxTextBytes)
    : parser_(std::make_unique<Parser>(sink, maxTextBytes)) {}

Stream::~Stream() = default;

bool Stream::write(std::string_view piece) {
  if (outcome_) return false;
  if (atStart_) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (piece.starts_with(kByteOrderMark)) piece.remove_prefix(kByteOrderMark.size());
    atStart_ = piece.empty();
  }
  // A NUL ends the text, as it ends a whole one.
  const std::size_t nul = piece.find('\0');
  const std::string_view body = piece.substr(0, nul);
  try {
    boost::json::error_code error;
    const std::size_t used = parser_->parser.write_some(/*more=*/true, body.data(), body.size(), error);
    if (error || used != body.size()) outcome_ = false;
  } catch (const std::bad_alloc&) {
    outcome_ = false;
  }
  if (!outcome_ && nul != std::string_view::npos) finish();
  return !outcome_;
}

bool Stream::finish() {
  if (outcome_) return *outcome_;
  try {
    boost::json::error_code error;
    parser_->parser.write_some(/*more=*/false, nullptr, 0, error);
    outcome_ = !error && parser_->parser.done();
  } catch (const std::bad_alloc&) {
    outcome_ = false;
  }
  return *outcome_;
}

}  // namespace detail

}  // namespace vorn::platform::json
