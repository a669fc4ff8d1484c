#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::approvals {

/// One item a plan will act on. `dev` and `ino` are the client's and are carried unchanged.
struct ApprovalPath {
  std::string path;
  std::string action;
  std::optional<std::uint64_t> dev;
  std::optional<std::uint64_t> ino;

  bool operator==(const ApprovalPath&) const = default;
};

/// The items of a plan, in order.
using ApprovalPaths = std::vector<ApprovalPath>;

}  // namespace vorn::approvals
