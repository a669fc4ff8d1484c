/*
 * Keeps a plan's items packed in one string: each path and its action are appended back to back to
 * `text_`, and `items_` holds only where each path and action end, plus `dev` and `ino`, so an
 * item begins where the one before it ended.
 */
#include "approvals/approval_paths.h"

namespace vorn::approvals {

ApprovalPaths::ApprovalPaths(std::initializer_list<ApprovalPath> items) {
  for (const ApprovalPath& item : items) add(item);
}

void ApprovalPaths::add(const ApprovalPath& item) {
  text_ += item.path;
  const std::size_t pathEnd = text_.size();
  text_ += item.action;
  items_.push_back(Item{pathEnd, text_.size(), item.dev, item.ino});
}

void ApprovalPaths::clear() {
  text_.clear();
  items_.clear();
}

const ApprovalPath ApprovalPaths::operator[](std::size_t index) const {
  const Item& item = items_[index];
  // Item 0 starts at 0. For example, "/a" with "trash", then "/bb" with "remove", give ends (2, 7)
  // and (10, 16), so item 1 is path 7..10 and action 10..16.
  const std::size_t start = index == 0 ? 0 : items_[index - 1].actionEnd;
  const std::string_view text(text_);
  return ApprovalPath{text.substr(start, item.pathEnd - start), text.substr(item.pathEnd, item.actionEnd - item.pathEnd),
                      item.dev, item.ino};
}

bool ApprovalPaths::operator==(const ApprovalPaths& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

}  // namespace vorn::approvals
