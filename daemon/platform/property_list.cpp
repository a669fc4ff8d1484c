/*
 * Wraps the property-list library's tree for one parsed file and owns it: the root is freed when
 * the object dies or is moved over, and a moved-from object holds none. Parsing first bounds the
 * byte count, picks the binary or XML format, and runs that format's guard before the library
 * builds anything, so the parser only sees input already within the depth and value limits. The
 * accessors read only the top-level dictionary and answer none for any other shape. Both file
 * readers fetch at most kMaxPropertyListBytes and hand the bytes to `parse`.
 */
#include "platform/property_list.h"

#include <plist/plist.h>

#include <utility>

#include "platform/property_list_guard.h"
#include "platform/regular_file.h"

namespace vorn::platform {
namespace {

plist_t node(void* root) { return static_cast<plist_t>(root); }

std::optional<std::string> stringOf(plist_t value) {
  if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
  // A string may hold a NUL, which the library's copying accessor aborts the process over.
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(value, &length);
  if (text == nullptr) return std::nullopt;
  return std::string(text, length);
}

}  // namespace

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
  if (bytes.size() > kMaxPropertyListBytes) return std::nullopt;
  // The size is at most kMaxPropertyListBytes here, so the cast to the library's 32-bit length
  // loses nothing.
  const auto length = static_cast<uint32_t>(bytes.size());
  plist_t root = nullptr;
  if (plist_is_binary(bytes.data(), length)) {
    if (!binaryPropertyListWithinLimits(bytes)) return std::nullopt;
    plist_from_bin(bytes.data(), length, &root);
  } else {
    if (!xmlPropertyListWithinLimits(bytes)) return std::nullopt;
    plist_from_xml(bytes.data(), length, &root);
  }
  // The library leaves `root` null when it cannot parse the bytes, which is the only failure it
  // reports here.
  if (root == nullptr) return std::nullopt;
  return PropertyList(root);
}

PropertyList::PropertyList(PropertyList&& other) noexcept : root_(std::exchange(other.root_, nullptr)) {}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
  if (this != &other) {
    // Any tree already held is freed before the other's is taken, so no tree is leaked or freed
    // twice; the self-move check keeps the list from freeing its own tree.
    if (root_ != nullptr) plist_free(node(root_));
    root_ = std::exchange(other.root_, nullptr);
  }
  return *this;
}

PropertyList::~PropertyList() {
  if (root_ != nullptr) plist_free(node(root_));
}

bool PropertyList::isDictionary() const { return plist_get_node_type(node(root_)) == PLIST_DICT; }

std::optional<std::string> PropertyList::stringValue(const char* key) const {
  if (!isDictionary()) return std::nullopt;
  return stringOf(plist_dict_get_item(node(root_), key));
}

std::optional<std::vector<std::string>> PropertyList::stringArray(const char* key) const {
  if (!isDictionary()) return std::nullopt;
  plist_t array = plist_dict_get_item(node(root_), key);
  if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY) return std::nullopt;
  std::vector<std::string> strings;
  const uint32_t size = plist_array_get_size(array);
  // One element that is not a string refuses the whole array; an empty array gives an empty
  // vector.
  for (uint32_t i = 0; i < size; ++i) {
    auto text = stringOf(plist_array_get_item(array, i));
    if (!text) return std::nullopt;
    strings.push_back(std::move(*text));
  }
  return strings;
}

std::optional<PropertyList> readPropertyList(const std::string& path) {
  auto bytes = readRegularFile(path, kMaxPropertyListBytes);
  if (!bytes) return std::nullopt;
  return PropertyList::parse(*bytes);
}

std::optional<PropertyList> readPropertyList(const UniqueFd& located) {
  auto bytes = readRegularFile(located, kMaxPropertyListBytes);
  if (!bytes) return std::nullopt;
  return PropertyList::parse(*bytes);
}

}  // namespace vorn::platform
