#pragma once

// The items of an approval plan, kept compactly: a plan carries up to hundreds of them, and giving
// each path its own allocation costs more than reading it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::approvals {

/// One item a plan will act on. `dev` and `ino` are the client's and are carried unchanged. Taken
/// from an `ApprovalPaths`, its texts lie in that list and last while the list lives unchanged.
struct ApprovalPath {
  std::string_view path;
  std::string_view action;
  std::optional<std::uint64_t> dev;
  std::optional<std::uint64_t> ino;

  bool operator==(const ApprovalPath&) const = default;
};

/// The items of a plan, in order. The list owns the items' texts, all in one buffer.
class ApprovalPaths {
 public:
  ApprovalPaths() = default;
  ApprovalPaths(std::initializer_list<ApprovalPath> items);

  /// Appends a copy of `item`, texts included.
  void add(const ApprovalPath& item);
  void clear();

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  /// The item at `index`, which must be below `size()`. A copy, and const so that writing to it
  /// does not compile: the list changes only through `add`.
  const ApprovalPath operator[](std::size_t index) const;

  /// Item by item.
  bool operator==(const ApprovalPaths& other) const;

 private:
  // Where an item's texts end in `text_`: its path, then its action, right after the item before.
  struct Item {
    std::size_t pathEnd;
    std::size_t actionEnd;
    std::optional<std::uint64_t> dev;
    std::optional<std::uint64_t> ino;
  };
  std::string text_;
  std::vector<Item> items_;
};

}  // namespace vorn::approvals
