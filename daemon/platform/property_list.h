#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace vorn::platform {

/// Limits beyond which a property list counts as unreadable: no bundle's information property
/// list or launchd job comes near them, and each bounds what a hostile file can make us spend.
inline constexpr std::size_t kMaxPropertyListBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxPropertyListDepth = 64;
inline constexpr std::size_t kMaxPropertyListNodes = 100000;

/// A parsed XML or binary property list.
class PropertyList {
 public:
  /// `bytes` parsed as an XML or binary property list; none when they are none, or when the
  /// list is larger, deeper or expands into more values than the limits above.
  static std::optional<PropertyList> parse(std::string_view bytes);

  PropertyList(PropertyList&& other) noexcept;
  PropertyList& operator=(PropertyList&& other) noexcept;
  PropertyList(const PropertyList&) = delete;
  PropertyList& operator=(const PropertyList&) = delete;
  ~PropertyList();

  /// Whether the top level is a dictionary.
  bool isDictionary() const;
  /// The value of `key` in the top-level dictionary when it is a string.
  std::optional<std::string> stringValue(const char* key) const;
  /// The value of `key` in the top-level dictionary when it is an array of strings only.
  std::optional<std::vector<std::string>> stringArray(const char* key) const;

 private:
  explicit PropertyList(void* root) : root_(root) {}
  void* root_ = nullptr;
};

/// The property list in the regular file at `path` (links followed); none when the file cannot
/// be read, is anything but a regular file (never opened for reading then), or holds no
/// acceptable property list.
std::optional<PropertyList> readPropertyList(const std::string& path);

/// The same for the file `located` names, a descriptor found by the caller.
std::optional<PropertyList> readPropertyList(const UniqueFd& located);

}  // namespace vorn::platform
