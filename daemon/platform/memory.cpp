#include "platform/memory.h"

#include <malloc.h>

namespace vorn::platform {

void keepAllocatorCompact() {
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace vorn::platform
