#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vorn::test {

/// The running daemon, as /proc shows it.
struct DaemonProcess {
  pid_t pid = -1;

  /// The daemon process, started by a call through the bus if it was not running.
  static DaemonProcess find();
  /// Its children, each as "PID:STATE" (state Z for a zombie).
  std::vector<std::string> children() const;
  /// How many descriptors it has open.
  std::size_t openDescriptors() const;
  /// Its resident memory in KiB.
  long residentKiB() const;
  /// How many threads it has; -1 when it is gone.
  long threads() const;
};

}  // namespace vorn::test
