#pragma once

#include "platform/system_error.h"

namespace vorn::tools {

inline constexpr const char* kDropCaches = "/proc/sys/vm/drop_caches";

/// Flushes file system buffers (sync) and writes "3" to `kDropCaches`, which drops the clean page
/// cache, dentries and inodes. Answers the error of opening or writing that file.
platform::Failure syncAndDropCaches();

}  // namespace vorn::tools
