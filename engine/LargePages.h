#pragma once

// Asks the system to back a large block of fresh memory with large pages where
// it offers them (Linux transparent huge pages in "madvise" mode). Filling tens
// or hundreds of megabytes of new memory otherwise costs one page fault per
// 4 KiB, which on some machines takes longer than the work that fills it. Only
// the whole 2 MiB pages inside the block are affected; the contents and the
// results never change, and where the system says no nothing happens.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

namespace tv
{

constexpr size_t largePageBytes = (size_t) 2 << 20;

inline void adviseLargePages (void* data, size_t bytes) noexcept
{
   #if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = ((uintptr_t) data + largePageBytes - 1) / largePageBytes * largePageBytes;
    const auto end = ((uintptr_t) data + bytes) / largePageBytes * largePageBytes;
    if (end > begin)
        madvise ((void*) begin, end - begin, MADV_HUGEPAGE);
   #else
    (void) data;
    (void) bytes;
   #endif
}

} // namespace tv
