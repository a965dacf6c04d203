// Transparent huge pages for large fresh buffers: filled once, megabytes faulted in 4 KiB at a time
// cost more than the work done on them, while a 2 MiB page faults once.
#pragma once

#include <cstddef>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velloran::dsp {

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

}  // namespace velloran::dsp
