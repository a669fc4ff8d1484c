#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fanprobe {

/// The sysfs attributes of the Linux applesmc driver's device, by attribute
/// name ("key_count", "key_at_index", ...). Implementations never throw.
class AppleSmcAttributes {
 public:
  virtual ~AppleSmcAttributes() = default;

  /// Whether the driver's device exists.
  virtual bool devicePresent() = 0;

  /// The bytes attribute `name` reads as, or nothing when it cannot be opened
  /// or read (the driver answers an error for a failed SMC transaction).
  virtual std::optional<std::string> read(std::string_view name) = 0;

  /// Writes `text` to attribute `name` in one write; false when it cannot be
  /// opened or the driver refuses the value.
  virtual bool write(std::string_view name, std::string_view text) = 0;

  /// 0 when attribute `name` can be opened for writing, else the errno value
  /// of the refused open.
  virtual int openForWritingError(std::string_view name) = 0;

  /// Holds the driver's one key selection ("key_at_index" and what the "key_at_index_*"
  /// attributes then describe) for this process, waiting while another probe holds it, until
  /// unlockSelection(). False when it cannot be had; nothing is held then.
  virtual bool lockSelection() = 0;
  virtual void unlockSelection() = 0;
};

}  // namespace fanprobe
