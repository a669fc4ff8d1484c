#include "platform/json_members.h"

#include <limits>

#include "platform/json.h"

namespace vorn::platform::json {
namespace {

// Each object keeps which of its members hold a value in one word.
constexpr std::size_t kMaxMembers = 64;
constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);

// One object being read: its members, which of them hold a value of their kind, and the member
// whose value comes next.
struct Frame {
  std::span<const Member> members;
  RecordList* records = nullptr;  // the list this object is a record of; null for the text's own
  std::uint64_t held = 0;
  std::size_t current = kNoMember;
  bool inList = false;  // the current member's list is open

  const Target& target() const { return members[current].target; }
  void hold(bool ok) {
    const std::uint64_t bit = std::uint64_t{1} << current;
    held = ok ? held | bit : held & ~bit;
  }
  bool holds() const { return (held >> current) & 1; }
  bool complete() const {
    const std::uint64_t all =
        members.size() == kMaxMembers ? ~std::uint64_t{0} : (std::uint64_t{1} << members.size()) - 1;
    return held == all;
  }
};

// A missing optional member already holds its value: none.
std::uint64_t optionalMembers(std::span<const Member> members) {
  std::uint64_t held = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (std::holds_alternative<std::optional<std::uint64_t>*>(members[i].target)) held |= std::uint64_t{1} << i;
  }
  return held;
}

bool storeNumber(const Target& target, Number number) {
  if (const auto* whole = std::get_if<UnsignedUpTo>(&target)) {
    const auto value = wholeUnsigned(number, whole->max);
    if (value) *whole->out = *value;
    return value.has_value();
  }
  if (const auto* out = std::get_if<std::int64_t*>(&target)) {
    const auto value = wholeSigned(number);
    if (value) **out = *value;
    return value.has_value();
  }
  if (const auto* out = std::get_if<std::optional<std::uint64_t>*>(&target)) {
    **out = wholeUnsigned(number, std::numeric_limits<std::uint64_t>::max());
    return (*out)->has_value();
  }
  return false;
}

bool storeNull(const Target& target) {
  const auto* out = std::get_if<std::optional<std::uint64_t>*>(&target);
  if (out != nullptr) (*out)->reset();
  return out != nullptr;
}

// The events of one text, read into the members of the object it must be.
class MemberReader {
 public:
  explicit MemberReader(std::span<const Member> members) : members_(members) {}

  // Whether the text's object was read with every member holding its value.
  bool complete() const { return complete_; }

  bool null() {
    return scalar([](const Target& target) { return storeNull(target); });
  }
  bool boolean(bool) {
    return scalar([](const Target&) { return false; });
  }
  bool number(Number number) {
    return scalar([number](const Target& target) { return storeNumber(target, number); });
  }

  bool string(std::string_view text) {
    if (skipFrom_ != 0) return true;
    if (frames_.empty()) return false;  // the text is not an object
    Frame& frame = frames_.back();
    if (frame.current == kNoMember) return true;
    if (frame.inList) {
      auto* list = std::get_if<std::vector<std::string>*>(&frame.target());
      if (list != nullptr) (*list)->emplace_back(text);
      if (list == nullptr) frame.hold(false);
      return true;
    }
    auto* out = std::get_if<std::string*>(&frame.target());
    if (out != nullptr) (*out)->assign(text);
    frame.hold(out != nullptr);
    return true;
  }

  bool key(std::string_view name) {
    if (skipFrom_ != 0) return true;
    Frame& frame = frames_.back();
    frame.current = kNoMember;
    for (std::size_t i = 0; i < frame.members.size() && frame.current == kNoMember; ++i) {
      if (frame.members[i].name == name) frame.current = i;
    }
    return true;
  }

  bool start_object() {
    ++depth_;
    if (skipFrom_ != 0) return true;
    if (frames_.empty()) return open(members_, nullptr);
    Frame& frame = frames_.back();
    if (frame.current != kNoMember && frame.inList) {
      if (auto* records = std::get_if<RecordList*>(&frame.target())) {
        (*records)->begin();
        return open((*records)->members(), *records);
      }
    }
    passOver(frame);
    return true;
  }

  bool start_array() {
    ++depth_;
    if (skipFrom_ != 0) return true;
    if (frames_.empty()) return false;  // the text is an array, not an object
    Frame& frame = frames_.back();
    if (frame.current != kNoMember && !frame.inList) {
      const Target& target = frame.target();
      // A list begins again: a member given twice counts as its last value.
      if (auto* texts = std::get_if<std::vector<std::string>*>(&target)) {
        (*texts)->clear();
        frame.inList = true;
      } else if (auto* records = std::get_if<RecordList*>(&target)) {
        (*records)->clear();
        frame.inList = true;
      }
      if (frame.inList) {
        frame.hold(true);
        return true;
      }
    }
    passOver(frame);
    return true;
  }

  bool end_object() {
    if (!leavesPassedOver()) {
      const Frame done = frames_.back();
      frames_.pop_back();
      if (done.records == nullptr) {
        complete_ = done.complete();
      } else {
        Frame& parent = frames_.back();
        if (parent.holds() && done.complete()) {
          done.records->add();
        } else {
          parent.hold(false);
        }
      }
    }
    --depth_;
    return true;
  }

  bool end_array() {
    if (!leavesPassedOver()) frames_.back().inList = false;
    --depth_;
    return true;
  }

 private:
  // A value that is no string, object or array, at the place the reader stands.
  template <class Store>
  bool scalar(Store store) {
    if (skipFrom_ != 0) return true;
    if (frames_.empty()) return false;  // the text is not an object
    Frame& frame = frames_.back();
    if (frame.current == kNoMember) return true;
    frame.hold(!frame.inList && store(frame.target()));
    return true;
  }

  bool open(std::span<const Member> members, RecordList* records) {
    if (members.size() > kMaxMembers) return false;
    frames_.push_back(Frame{members, records, optionalMembers(members)});
    return true;
  }

  // The container just opened is passed over with all it holds; it fails a member it is the
  // value of, or an element of.
  void passOver(Frame& frame) {
    if (frame.current != kNoMember) frame.hold(false);
    skipFrom_ = depth_;
  }

  // Whether the container that closes lies in one passed over, or is it.
  bool leavesPassedOver() {
    if (skipFrom_ == 0) return false;
    if (depth_ == skipFrom_) skipFrom_ = 0;
    return true;
  }

  std::span<const Member> members_;
  std::vector<Frame> frames_;
  int depth_ = 0;
  int skipFrom_ = 0;  // the depth of the container passed over, or 0
  bool complete_ = false;
};

}  // namespace

bool readObject(std::string_view text, std::span<const Member> members) {
  MemberReader reader(members);
  return readEvents(text, reader) && reader.complete();
}

struct ObjectStream::State {
  State(std::span<const Member> members, std::size_t maxTextBytes)
      : reader(members), stream(reader, maxTextBytes) {}
  MemberReader reader;
  EventStream<MemberReader> stream;
};

ObjectStream::ObjectStream(std::span<const Member> members, std::size_t maxTextBytes)
    : state_(std::make_unique<State>(members, maxTextBytes)) {}

ObjectStream::~ObjectStream() = default;

bool ObjectStream::write(std::string_view piece) { return state_->stream.write(piece); }

bool ObjectStream::finish() { return state_->stream.finish() && state_->reader.complete(); }

}  // namespace vorn::platform::json
