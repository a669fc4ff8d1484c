#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace vorn::platform::json {

/// A parsed JSON value, as the strict readers see it.
using Value = nlohmann::json;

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

/// A JSON number as the reader met it: a whole number that fits 64 bits signed, else one that
/// fits them unsigned, else a double (the same three kinds a `Value` holds).
using Number = std::variant<std::int64_t, std::uint64_t, double>;

/// The same tests as above, on a number met while reading events.
std::optional<std::uint64_t> wholeUnsigned(Number number, std::uint64_t max);
std::optional<std::int64_t> wholeSigned(Number number);

namespace detail {

/// The events of `readEvents`, with the handler's type out of sight, so that the parser stays in
/// one source file.
class EventSink {
 public:
  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  virtual bool number_integer(std::int64_t value) = 0;
  virtual bool number_unsigned(std::uint64_t value) = 0;
  virtual bool number_float(double value, std::string_view text) = 0;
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
  bool number_integer(std::int64_t value) override { return events_.number_integer(value); }
  bool number_unsigned(std::uint64_t value) override { return events_.number_unsigned(value); }
  bool number_float(double value, std::string_view text) override { return events_.number_float(value, text); }
  bool string(std::string_view value) override { return events_.string(value); }
  bool key(std::string_view name) override { return events_.key(name); }
  bool start_object() override { return events_.start_object(kUnknownSize); }
  bool end_object() override { return events_.end_object(); }
  bool start_array() override { return events_.start_array(kUnknownSize); }
  bool end_array() override { return events_.end_array(); }

 private:
  static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);
  Events& events_;
};

bool readEvents(std::string_view text, EventSink& sink);

}  // namespace detail

/// Reads `text` as exactly one JSON value of well-formed UTF-8 (after an optional byte order
/// mark), with no value tree: `events` receives each value, key and container as the reader meets
/// it (null, boolean, number_integer, number_unsigned, number_float, string, start_object, key,
/// end_object, start_array, end_array, as `Value::sax_parse` names them; a number is read from its
/// text exactly as `parseObject` reads it; strings and keys come as views that last only for the
/// call). True when the text is well formed and no handler answered false. A handler must bound
/// the nesting itself, as `Nesting` does: the reader also refuses a text nested deeper than
/// `kMaxDepth`.
template <class Events>
bool readEvents(std::string_view text, Events& events) {
  detail::SinkFor<Events> sink(events);
  return detail::readEvents(text, sink);
}

/// Where an event reader stands in the nesting of the text: how many containers are open around
/// it, and the one container, if any, it passes over with everything inside. Bounds the nesting at
/// `kMaxDepth`, as `readEvents` asks of its handlers.
class Nesting {
 public:
  /// The number of open containers: 0 outside the text's value, 1 in the outermost.
  int depth() const { return depth_; }

  /// Whether the reader is inside a container it passes over.
  bool skipping() const { return skipFrom_ != 0; }

  /// A container opens; false once it is nested deeper than `kMaxDepth`.
  bool enter() { return ++depth_ <= kMaxDepth; }

  /// The container that opened last is passed over, with everything it holds.
  void skip() { skipFrom_ = depth_; }

  /// A container closes.
  void leave() {
    if (depth_ == skipFrom_) skipFrom_ = 0;
    --depth_;
  }

 private:
  int depth_ = 0;
  int skipFrom_ = 0;  // the depth of the container passed over, or 0
};

}  // namespace vorn::platform::json
