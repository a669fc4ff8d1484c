#pragma once

namespace vorn::platform {

/// Makes the allocator give memory back as the load goes down: one arena shared by all threads
/// (per-thread arenas each keep the largest burst they served) and fixed trim and mmap thresholds
/// (the adaptive ones rise after one large block and then keep everything below them), set high
/// enough that a call reuses what it freed; `returnFreedMemory` hands it back once idle.
void keepAllocatorCompact();

/// Hands the memory that has been freed back to the system.
void returnFreedMemory();

}  // namespace vorn::platform
