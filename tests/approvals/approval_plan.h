#pragma once

// Requests for "registerApproval" built as JSON text, and what a test expects from them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::test {

inline const std::string kVornDir = "/Library/Application Support/Vorn";
inline const std::string kApprovalsDir = "/Library/Application Support/Vorn/Approvals";

struct PlanEntry {
  std::string path;
  std::string action;
  std::optional<std::uint64_t> dev;
  std::optional<std::uint64_t> ino;
};

/// An accepted request unless a test changes it.
struct Plan {
  std::string planId = "plan-1";
  std::string planKind = "clean";
  std::string appPath = "/Applications/Example.app";
  std::string executor = "vorn-cleaner";
  nlohmann::json ttlSeconds = 300;
  std::vector<PlanEntry> paths = {{"/Users/a/Library/Caches/com.example.app", "trash", 16777220, 4242}};

  /// The request as compact JSON text.
  std::string payload() const;
  /// Where its approval file goes.
  std::string file() const { return kApprovalsDir + "/" + planId + ".json"; }
  /// The exact bytes of its approval file, approved by user `approvedBy` at `approvedAt`.
  std::string fileText(std::int64_t approvedAt, unsigned approvedBy = 0) const;
};

/// The payload of the default plan after `change`.
std::string payloadWith(const std::function<void(Plan&)>& change);

/// `count` distinct entries, every third one without `dev` and `ino`.
std::vector<PlanEntry> manyEntries(std::size_t count);

/// `piece` repeated `times` times.
std::string repeat(const std::string& piece, std::size_t times);

/// The system clock in whole seconds since 1970.
std::int64_t nowSeconds();

}  // namespace vorn::test
