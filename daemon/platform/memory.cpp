#include "platform/memory.h"

#include <malloc.h>

namespace vorn::platform {

void keepAllocatorCompact() {
  ::mallopt(M_ARENA_MAX, 1);
  // Memory a call frees stays with the heap for the rest of the call, large blocks included, so
  // that the call reuses it instead of handing it back and faulting fresh pages in; the trim once
  // the daemon is idle (returnFreedMemory) hands it all back.
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace vorn::platform
