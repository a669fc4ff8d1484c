#pragma once

#include <string>
#include <utility>

#include "fanprobe/applesmc_attributes.h"

namespace fanprobe {

/// Where the applesmc driver puts its device.
inline constexpr const char* kAppleSmcDeviceDirectory = "/sys/devices/platform/applesmc.768";

/// The applesmc attributes as files in a sysfs device directory.
class SysfsAttributes final : public AppleSmcAttributes {
 public:
  explicit SysfsAttributes(std::string directory = kAppleSmcDeviceDirectory)
      : directory_(std::move(directory)) {}

  bool devicePresent() override;
  std::optional<std::string> read(std::string_view name) override;
  bool write(std::string_view name, std::string_view text) override;
  int openForWritingError(std::string_view name) override;

 private:
  std::string path(std::string_view name) const;

  std::string directory_;
};

}  // namespace fanprobe
