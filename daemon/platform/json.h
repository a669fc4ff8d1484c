#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::platform::json {

/// A request payload longer than this many bytes is refused unread: a caller cannot make the
/// daemon hold, parse or write out more than this for one call.
inline constexpr std::size_t kMaxPayloadBytes = 1024 * 1024;

/// Arrays and objects nested deeper than this make a text unreadable.
inline constexpr int kMaxDepth = 64;

/// A JSON number as the reader met it: a whole number that fits 64 bits signed, else one that
/// fits them unsigned, else a double.
using Number = std::variant<std::int64_t, std::uint64_t, double>;

/// `number` when it is a whole number from 0 to `max`.
std::optional<std::uint64_t> wholeUnsigned(Number number, std::uint64_t max);

/// `number` when it is a whole number in the signed 64-bit range.
std::optional<std::int64_t> wholeSigned(Number number);

namespace detail {

/// The events of `readEvents`, with the handler's type out of sight, so that the parser stays in
/// one source file.
class EventSink {
 public:
  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  virtual bool number(Number value) = 0;
  virtual bool string(std::string_view value) = 0;
  virtual bool key(std::string_view name) = 0;
  virtual bool start_object() = 0;
  virtual bool end_object() = 0;
  virtual bool start_array() = 0;
  virtual bool end_array() = 0;

 protected:
  ~EventSink() = default;
};

template <class Events>
class SinkFor final : public EventSink {
 public:
  explicit SinkFor(Events& events) : events_(events) {}
  bool null() override { return events_.null(); }
  bool boolean(bool value) override { return events_.boolean(value); }
  bool number(Number value) override { return events_.number(value); }
  bool string(std::string_view value) override { return events_.string(value); }
  bool key(std::string_view name) override { return events_.key(name); }
  bool start_object() override { return events_.start_object(); }
  bool end_object() override { return events_.end_object(); }
  bool start_array() override { return events_.start_array(); }
  bool end_array() override { return events_.end_array(); }

 private:
  Events& events_;
};

bool readEvents(std::string_view text, EventSink& sink);

/// The parser of `EventStream`, out of sight.
class Stream {
 public:
  Stream(EventSink& sink, std::size_t maxTextBytes);
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();
  bool write(std::string_view piece);
  bool finish();

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  bool atStart_ = true;
  std::optional<bool> outcome_;  // set once the text has ended or cannot be read on
};

}  // namespace detail

/// Reads `text` as exactly one JSON value of well-formed UTF-8, with no value tree. A leading byte
/// order mark is passed over and a NUL ends the text. `events` receives each value, key and
/// container as the reader meets it (null, boolean, number, string, key, start_object, end_object,
/// start_array, end_array); a number is read from its own text, a whole number as a signed 64-bit
/// integer when negative and unsigned when not, else (out of range, or with a fraction or an
/// exponent) as the nearest double; strings and keys come as views that last only for the call.
/// True when the text is well formed, nested no deeper than `kMaxDepth`, holds no number beyond
/// the finite doubles or with an exponent beyond 32 bits, and no handler answered false.
template <class Events>
bool readEvents(std::string_view text, Events& events) {
  detail::SinkFor<Events> sink(events);
  return detail::readEvents(text, sink);
}

/// One JSON text read as `readEvents` reads it, but given in pieces (a file read a piece at a
/// time), so that only the piece at hand and the string or key being read are ever held. A string
/// or key longer than `maxTextBytes` makes the text unreadable. Its events may come in any piece,
/// and a handler may answer false to stop reading at once.
template <class Events>
class EventStream {
 public:
  EventStream(Events& events, std::size_t maxTextBytes) : sink_(events), stream_(sink_, maxTextBytes) {}
  /// Reads the next piece; false when reading need not go on: the text is unreadable, a handler
  /// answered false, or a NUL has ended it.
  bool write(std::string_view piece) { return stream_.write(piece); }
  /// No piece follows: whether the text was exactly one well-formed value (false when a handler
  /// stopped the reading).
  bool finish() { return stream_.finish(); }

 private:
  detail::SinkFor<Events> sink_;
  detail::Stream stream_;
};

}  // namespace vorn::platform::json
