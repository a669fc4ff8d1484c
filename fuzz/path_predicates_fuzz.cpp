// The path predicates, against an oracle written from what an accepted path must be.
#include <array>
#include <string>

#include "approvals/approval_rules.h"
#include "fuzz_support.h"
#include "quarantine/policy.h"

namespace {

// No empty, "." or ".." segment and no trailing "/": the path names the place it spells.
bool spellsItsPlace(std::string_view path) {
  // For example, "/a/b" splits into segments "a" and "b" and passes, "/a//b" yields an empty
  // segment and fails, and "/" fails the size check.
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  std::size_t start = 1;
  // `start <= size` lets the final segment, which ends at the end of the string, be checked; once
  // end equals size, start becomes size+1 and the loop stops.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// Only line feeds and NULs are rejected here; tabs and carriage returns pass.
bool clean(std::string_view path) {
  return path.find('\n') == std::string_view::npos && path.find('\0') == std::string_view::npos;
}

constexpr std::array<std::string_view, 7> kSubtrees = {
    "/Library/LaunchAgents/", "/Library/LaunchDaemons/", "/Library/Application Support/", "/Library/Caches/",
    "/Library/Logs/",         "/Library/Preferences/",   "/Library/PrivilegedHelperTools/"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorn::fuzz::violated;
  const auto path = vorn::fuzz::textOf(data, size);

  if (vorn::quarantine::SystemQuarantinePolicy::isAllowed(path)) {
    if (!clean(path) || !spellsItsPlace(path)) violated("isAllowed accepted a path not in standard form", path);
    bool below = false;
    // The path must be strictly longer than the prefix, so a subtree root such as
    // "/Library/Caches/" is not counted as below it, and neither is "/Library/Caches" without the
    // slash.
    for (auto subtree : kSubtrees) below = below || (path.size() > subtree.size() && path.starts_with(subtree));
    if (!below) violated("isAllowed accepted a path outside the subtrees", path);
    constexpr std::string_view store = "/Library/Application Support/Vorn";
    // Both the store itself and anything under it count as a violation, but "/Library/Application
    // Support/VornX" is not under it.
    if (path == store || path.starts_with(std::string(store) + "/")) {
      violated("isAllowed accepted the daemon's own store", path);
    }
  }

  if (vorn::quarantine::SystemQuarantinePolicy::isQuarantineDirectory(path)) {
    constexpr std::string_view root = "/Library/Application Support/Vorn/Quarantine/";
    if (!path.starts_with(root)) violated("isQuarantineDirectory accepted a path outside the root", path);
    const auto name = path.substr(root.size());
    // The remainder after the root must be one real segment: "abc" passes, while "", ".", ".." and
    // "a/b" are violations.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
      violated("isQuarantineDirectory accepted something other than one segment", path);
    }
  }

  // isSafeAbsolute is checked only for standard form, not for membership in any subtree.
  if (vorn::approvals::ApprovalRunner::isSafeAbsolute(path)) {
    if (!clean(path) || !spellsItsPlace(path)) violated("isSafeAbsolute accepted a path not in standard form", path);
  }
  return 0;
}
