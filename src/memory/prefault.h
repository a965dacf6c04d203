// Faulting in fresh memory before its first write, so that the kernel clears its pages where the time
// is free (on another thread, while other work runs) rather than page by page in a pass that waits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velloran::memory {

// Makes the whole pages inside [block, block + bytes) present and writable without changing what they
// hold (a fresh page arrives cleared, as its first write would find it). Only a hint: where the system
// cannot do it, nothing changes and the first writes fault the pages in as usual.
inline void prefault_pages_within([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace velloran::memory
