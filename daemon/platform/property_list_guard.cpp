/*
 * Scans a property list before the library parses it and refuses any input whose parse would nest
 * too deep or make too many values. XML text is walked tag by tag, counting each opening tag as a
 * value and tracking depth. A binary list is read in two steps: `BinaryLayout` checks the trailer
 * and the offset table and answers each object's references, and `Expansion` walks those
 * references once per object from the root. That walk keeps per-object totals, so shared objects
 * count each time they are referred to without being walked again.
 */
#include "platform/property_list_guard.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/property_list.h"

namespace vorn::platform {
namespace {

// `substr` stops at the end of the text, so a prefix that would run past it compares unequal.
bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// Ends of skipped constructs are the earliest possible ones, so nothing after them goes uncounted.
std::optional<std::size_t> endOfSkipped(std::string_view text, std::size_t at) {
  auto after = [&](std::string_view closer, std::size_t from) -> std::optional<std::size_t> {
    std::size_t end = text.find(closer, from);
    if (end == std::string_view::npos) return std::nullopt;
    return end + closer.size();
  };
  // A construct that never closes yields none, and the caller then refuses the whole text.
  if (startsWith(text, at, "<!--")) return after("-->", at + 4);
  if (startsWith(text, at, "<![CDATA[")) return after("]]>", at + 9);
  return after(">", at + 2);  // "<?" and "<!": declarations and processing instructions
}

}  // namespace

bool xmlPropertyListWithinLimits(std::string_view text) {
  if (text.size() > kMaxPropertyListBytes) return false;
  std::size_t depth = 0;
  std::size_t elements = 0;
  std::size_t at = 0;
  // Every '<' starts a construct. For "<dict><key>a</key><true/></dict>" three elements are
  // counted, and the depth peaks at 2.
  while ((at = text.find('<', at)) != std::string_view::npos) {
    if (startsWith(text, at, "<!") || startsWith(text, at, "<?")) {
      auto end = endOfSkipped(text, at);
      if (!end) return false;
      at = *end;
      continue;
    }
    // The parser honours double quotes inside a tag, so a '>' between them does not end it.
    std::size_t end = at + 1;
    bool quoted = false;
    for (; end < text.size(); ++end) {
      if (text[end] == '"') quoted = !quoted;
      if (text[end] == '>' && !quoted) break;
    }
    if (end >= text.size()) return false;
    // The loop above found '>' at `end` > `at`, so `at + 1` lies within the text.
    const bool closing = text[at + 1] == '/';
    if (closing) {
      // A stray closing tag at depth 0 leaves the depth at 0 instead of wrapping it round.
      if (depth > 0) --depth;
    } else {
      if (++elements > kMaxPropertyListNodes) return false;
      // A tag ending in "/>" counts as a value but opens no level.
      if (text[end - 1] != '/' && ++depth > kMaxPropertyListDepth) return false;
    }
    at = end + 1;
  }
  return true;
}

namespace {

class BinaryLayout {
 public:
  explicit BinaryLayout(std::string_view bytes) : bytes_(bytes) {}

  bool read() {
    // The 8-byte header and the 32-byte trailer must both fit.
    if (bytes_.size() < 8 + 32 || bytes_.size() > kMaxPropertyListBytes) return false;
    const std::size_t trailer = bytes_.size() - 32;
    // Trailer bytes 6 and 7 give the width of an offset and of a reference; three 8-byte
    // big-endian numbers follow: the object count, the root's index, and where the offset table
    // starts.
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    const std::uint64_t count = number(trailer + 8, 8);
    root_ = number(trailer + 16, 8);
    const std::uint64_t table = number(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    // Each object takes at least one byte, so the count cannot exceed the file size; this also
    // bounds the vectors sized by it.
    if (count == 0 || root_ >= count || count > bytes_.size()) return false;
    // Division keeps the check free of overflow: with 10 bytes before the trailer and 2-byte
    // offsets, at most 5 entries fit.
    if (table < 8 || table > trailer || (trailer - table) / offsetSize_ < count) return false;
    objectsEnd_ = table;
    offsets_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t offset = number(table + i * offsetSize_, offsetSize_);
      // Every offset points between the header and the offset table, so `children` reads its
      // marker inside the objects.
      if (offset < 8 || offset >= objectsEnd_) return false;
      offsets_.push_back(offset);
    }
    return true;
  }

  std::size_t objectCount() const { return offsets_.size(); }
  std::uint64_t root() const { return root_; }

  /// The objects that object `index` refers to; none when its references are malformed.
  std::optional<std::vector<std::uint64_t>> children(std::uint64_t index) const {
    std::vector<std::uint64_t> refs;
    std::size_t at = offsets_[index];
    // The marker's high nibble gives the kind and its low nibble the count; 0xF means an integer
    // object follows. Its low nibble n (at most 3) gives a width of 2^n bytes: 0x11 means a 2-byte
    // count.
    const std::uint8_t marker = byte(at);
    const unsigned kind = marker >> 4;
    // Arrays, ordered sets and sets list one reference per element; dictionaries two.
    if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return refs;
    ++at;
    std::uint64_t count = marker & 0x0F;
    if (count == 0x0F) {
      if (at >= objectsEnd_) return std::nullopt;
      const std::uint8_t intMarker = byte(at++);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return std::nullopt;
      const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
      if (objectsEnd_ - at < width) return std::nullopt;
      count = number(at, width);
      at += width;
    }
    const std::uint64_t perElement = kind == 0xD ? 2 : 1;
    // The references must end before the offset table; the division form cannot overflow. A
    // dictionary lists its keys' references and then its values', twice the count.
    if (count > (objectsEnd_ - at) / refSize_ / perElement) return std::nullopt;
    const std::uint64_t total = count * perElement;
    refs.reserve(total);
    for (std::uint64_t i = 0; i < total; ++i) {
      const std::uint64_t ref = number(at + i * refSize_, refSize_);
      if (ref >= offsets_.size()) return std::nullopt;
      refs.push_back(ref);
    }
    return refs;
  }

 private:
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }
  std::uint64_t number(std::size_t at, std::size_t width) const {
    std::uint64_t n = 0;
    // Numbers are big-endian.
    for (std::size_t i = 0; i < width; ++i) n = (n << 8) | byte(at + i);
    return n;
  }

  std::string_view bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t root_ = 0;
  std::uint64_t objectsEnd_ = 0;
  std::vector<std::uint64_t> offsets_;
};

// Counts the values the parser would make for each object, and how deep each nests,
// visiting every object once.
class Expansion {
 public:
  explicit Expansion(const BinaryLayout& layout)
      : layout_(layout), state_(layout.objectCount(), State::Unseen), nodes_(layout.objectCount(), 0),
        height_(layout.objectCount(), 0) {}

  // Depth is checked before any recursion, so the stack never grows past kMaxPropertyListDepth + 1
  // frames.
  bool withinLimits(std::uint64_t index, std::size_t depth) {
    if (depth > kMaxPropertyListDepth) return false;
    // An object reached again while its own walk is still open lies on a cycle.
    if (state_[index] == State::Open) return false;  // a cycle
    // A finished object is not walked again, but its height still counts at the depth where it is
    // reached this time.
    if (state_[index] == State::Done) return depth + height_[index] <= kMaxPropertyListDepth;
    state_[index] = State::Open;
    auto refs = layout_.children(index);
    if (!refs) return false;
    std::uint64_t nodes = 1;
    std::size_t height = 0;
    for (std::uint64_t child : *refs) {
      if (!withinLimits(child, depth + 1)) return false;
      // A shared child adds its full count each time: an array referring three times to a
      // dictionary of 10 values counts 31.
      nodes += nodes_[child];
      // Each child's count is already at most the limit, so this sum cannot overflow.
      if (nodes > kMaxPropertyListNodes) return false;
      if (height_[child] + 1 > height) height = height_[child] + 1;
    }
    nodes_[index] = nodes;
    height_[index] = height;
    state_[index] = State::Done;
    return true;
  }

 private:
  enum class State : std::uint8_t { Unseen, Open, Done };
  const BinaryLayout& layout_;
  std::vector<State> state_;
  std::vector<std::uint64_t> nodes_;
  std::vector<std::size_t> height_;
};

}  // namespace

bool binaryPropertyListWithinLimits(std::string_view bytes) {
  BinaryLayout layout(bytes);
  if (!layout.read()) return false;
  Expansion expansion(layout);
  // Only objects reachable from the root are walked; the rest are never counted.
  return expansion.withinLimits(layout.root(), 0);
}

}  // namespace vorn::platform
