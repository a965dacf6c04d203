// Transparent huge pages for large fresh buffers (sample buffers, whole-buffer FFT arrays): filled
// once, megabytes faulted in 4 KiB at a time cost more than the work done on them, while a 2 MiB page
// faults once. Only hints: where madvise is missing they do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velloran::memory {

inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// `bytes` rounded up to whole huge pages.
constexpr std::size_t whole_huge_pages(std::size_t bytes)
{
    return (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

// Asks for huge pages behind [block, block + bytes), a range aligned to huge pages. Only a hint: a
// kernel without transparent huge pages refuses it and nothing changes.
inline void advise_huge_pages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
}

// The same for the whole huge pages inside [block, block + bytes), a range with any alignment, such
// as a fresh heap block before its first touch. Smaller blocks are left alone.
inline void advise_huge_pages_within(void* block, std::size_t bytes)
{
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    const std::uintptr_t last = (start + bytes) & ~(HUGE_PAGE_BYTES - 1);
    if (last > first) advise_huge_pages(reinterpret_cast<void*>(first), last - first);
}

}  // namespace velloran::memory
