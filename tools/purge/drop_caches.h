#pragma once

#include <optional>
#include <string>

namespace vorn::tools {

/// Flushes file system buffers (sync) and writes "3" to /proc/sys/vm/drop_caches, which drops the
/// clean page cache, dentries and inodes. Answers the reason when that fails, such as
/// "/proc/sys/vm/drop_caches: Permission denied".
std::optional<std::string> syncAndDropCaches();

}  // namespace vorn::tools
