#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace vorn::platform {

/// A process's own view of the file system: its root directory, open, and the path of the
/// executable it runs as seen from that root. Another mount namespace, a private /tmp or a
/// chroot on either side changes nothing: files are looked up beneath `root`.
struct ProcessView {
  UniqueFd root;
  std::string executable;
};

/// The view of process `pid`; none when the process is gone (or a zombie), its root cannot be
/// opened, or the executable's path does not fit in 1023 bytes. The root and the path are both
/// read through one descriptor of /proc/PID, so they belong to that process even if its PID is
/// reused meanwhile.
std::optional<ProcessView> openProcessView(pid_t pid);

}  // namespace vorn::platform
