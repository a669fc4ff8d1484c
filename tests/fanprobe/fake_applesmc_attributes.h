#pragma once

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fanprobe/applesmc_attributes.h"

namespace fanprobe::testing {

/// One entry of the driver's key table.
struct FakeDriverKey {
  std::string name;
  std::string type;
  std::string data;
  /// What "key_at_index_data_length" reads as; by default the data's size.
  std::optional<std::string> lengthText = std::nullopt;
  /// Whether "key_at_index_data" can be read (the SMC transaction succeeds).
  bool dataReadable = true;
};

/// The applesmc driver's attributes in memory: writing an index to
/// "key_at_index" selects the key that the "key_at_index_*" attributes then
/// describe, as the driver does. It notes any selection or read of the selected
/// key made without the selection lock held.
class FakeAppleSmcAttributes : public AppleSmcAttributes {
 public:
  bool present = true;
  int writeOpenError = 0;
  bool indexWritable = true;
  /// What "key_count" reads as; by default the table's size. Nothing: unreadable.
  std::optional<std::optional<std::string>> keyCountText;
  std::vector<FakeDriverKey> keys;
  std::uint32_t selected = 0;
  int indexWrites = 0;
  bool lockAvailable = true;
  bool locked = false;
  int locks = 0;
  bool usedWithoutLock = false;

  bool devicePresent() override { return present; }

  std::optional<std::string> read(std::string_view name) override {
    if (!present) return std::nullopt;
    if (name == "key_count") {
      if (keyCountText) return *keyCountText;
      return std::to_string(keys.size()) + "\n";
    }
    if (name.starts_with("key_at_index") && !locked) usedWithoutLock = true;
    if (name == "key_at_index") return std::to_string(selected) + "\n";
    if (selected >= keys.size()) return std::nullopt;
    const FakeDriverKey& key = keys[selected];
    if (name == "key_at_index_name") return key.name + "\n";
    if (name == "key_at_index_type") return key.type + "\n";
    if (name == "key_at_index_data_length") {
      return key.lengthText ? *key.lengthText : std::to_string(key.data.size()) + "\n";
    }
    if (name == "key_at_index_data" && key.dataReadable) return key.data;
    return std::nullopt;
  }

  bool write(std::string_view name, std::string_view text) override {
    if (!locked) usedWithoutLock = true;
    if (!present || name != "key_at_index" || writeOpenError != 0 || !indexWritable) return false;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::uint64_t index = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        index >= keys.size()) {
      return false;
    }
    selected = static_cast<std::uint32_t>(index);
    ++indexWrites;
    return true;
  }

  int openForWritingError(std::string_view name) override {
    if (!present) return ENOENT;
    return name == "key_at_index" ? writeOpenError : EACCES;
  }

  bool lockSelection() override {
    if (!lockAvailable || locked) return false;
    locked = true;
    ++locks;
    return true;
  }

  void unlockSelection() override { locked = false; }
};

}  // namespace fanprobe::testing
