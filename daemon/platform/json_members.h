#pragma once

// Reading a JSON object straight into the fields of a record: a request declares its members and
// where each goes, and one pass over the parser's events fills them, with no value tree.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::platform::json {

class RecordList;

/// A whole number from 0 to `max`.
struct UnsignedUpTo {
  std::uint64_t* out;
  std::uint64_t max;
};

/// Where a member goes, which also says what it must hold: a string, a list of strings, a whole
/// number from 0 to a maximum, a whole number in the signed 64-bit range, an unsigned 64-bit whole
/// number that may also be missing or null (then none), or a list of objects read as records.
using Target = std::variant<std::string*, std::vector<std::string>*, UnsignedUpTo, std::int64_t*,
                            std::optional<std::uint64_t>*, RecordList*>;

/// One declared member of an object.
struct Member {
  std::string_view name;
  Target target;
};

/// A member holding a list of objects, each read with `members()` into one record being read.
class RecordList {
 public:
  /// The members of a record, bound to the record being read.
  virtual std::span<const Member> members() = 0;
  /// The list starts again: a member given twice counts as its last value.
  virtual void clear() = 0;
  /// A record begins, empty.
  virtual void begin() = 0;
  /// The record being read is complete and joins the list.
  virtual void add() = 0;

 protected:
  ~RecordList() = default;
};

/// The records of `out`, each read by the members `bind` declares for one record.
template <class Record>
class RecordsOf final : public RecordList {
 public:
  RecordsOf(std::vector<Record>& out, std::vector<Member> (*bind)(Record&)) : out_(out), members_(bind(record_)) {}
  RecordsOf(const RecordsOf&) = delete;
  RecordsOf& operator=(const RecordsOf&) = delete;

  std::span<const Member> members() override { return members_; }
  void clear() override { out_.clear(); }
  void begin() override { record_ = Record{}; }
  void add() override { out_.push_back(std::move(record_)); }

 private:
  std::vector<Record>& out_;
  Record record_;
  std::vector<Member> members_;  // bound to `record_`
};

/// Reads `text` as one JSON object with `members`, as `readEvents` reads a text. True when it is
/// one and each member holds what its target asks for: every one is required but an optional
/// number. A member given twice counts as its last value; members not declared are passed over,
/// at any depth. A list fails with any element not of its kind, and so does a list of records
/// with any record that fails.
bool readObject(std::string_view text, std::span<const Member> members);

/// Reads one JSON object with `members` as `readObject` does, from a text given in pieces (a file
/// read a piece at a time): only the piece at hand and the texts of the members are held, and a
/// string or key longer than `maxTextBytes` makes the text unreadable. A list of records whose
/// `RecordList::add` keeps nothing holds nothing, however long.
class ObjectStream {
 public:
  ObjectStream(std::span<const Member> members, std::size_t maxTextBytes);
  ObjectStream(const ObjectStream&) = delete;
  ObjectStream& operator=(const ObjectStream&) = delete;
  ~ObjectStream();

  /// Reads the next piece; false when reading need not go on (the text cannot be such an object).
  bool write(std::string_view piece);
  /// No piece follows: whether the text was one such object with every member holding its value.
  bool finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorn::platform::json
