#pragma once

#include <string>
#include <utility>

#include "fanprobe/applesmc_attributes.h"
#include "fanprobe/selection_lock.h"

namespace fanprobe {

/// Where the applesmc driver puts its device.
inline constexpr const char* kAppleSmcDeviceDirectory = "/sys/devices/platform/applesmc.768";

/// The applesmc attributes as files in a sysfs device directory, the key selection held with
/// the lock file every fanprobe takes.
class SysfsAttributes final : public AppleSmcAttributes {
 public:
  explicit SysfsAttributes(std::string directory = kAppleSmcDeviceDirectory,
                           std::string lockPath = kSelectionLockPath)
      : directory_(std::move(directory)), lock_(std::move(lockPath)) {}

  bool devicePresent() override;
  std::optional<std::string> read(std::string_view name) override;
  bool write(std::string_view name, std::string_view text) override;
  int openForWritingError(std::string_view name) override;
  bool lockSelection() override { return lock_.lock(); }
  void unlockSelection() override { lock_.unlock(); }

 private:
  std::string path(std::string_view name) const;

  std::string directory_;
  SelectionLock lock_;
};

}  // namespace fanprobe
