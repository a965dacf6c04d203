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

// glibc serves a large block from a mapping of its own: the block starts 16 bytes into it, and the
// mapping is the block and 8 bytes more, rounded up to whole pages.
inline constexpr std::size_t OWN_MAPPING_OVERHEAD = 24;

// The size to allocate for a block of at least `bytes` whose mapping is a whole number of huge pages,
// which Linux places on a huge-page boundary: every page of the block can then be huge, and none of
// it is faulted in 4 KiB at a time, which costs many times more per byte. Elsewhere it only rounds up.
constexpr std::size_t huge_page_block_bytes(std::size_t bytes)
{
    return whole_huge_pages(bytes + OWN_MAPPING_OVERHEAD) - OWN_MAPPING_OVERHEAD;
}

// Asks for huge pages behind a fresh block sized by huge_page_block_bytes: its whole huge pages, and
// the huge page at either end that it shares with no more than the allocator's own bytes. The first
// one already holds the allocator's header in a small page, which would keep all of it in small pages;
// it is made one huge page at once.
inline void advise_huge_pages_around(void* block, std::size_t bytes)
{
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t end = start + bytes;
    std::uintptr_t first = start & ~(HUGE_PAGE_BYTES - 1);
    const bool shares_first = start - first <= OWN_MAPPING_OVERHEAD;
    if (!shares_first) first += HUGE_PAGE_BYTES;
    std::uintptr_t last = (end + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (last - end > OWN_MAPPING_OVERHEAD) last -= HUGE_PAGE_BYTES;
    if (last <= first) return;
    advise_huge_pages(reinterpret_cast<void*>(first), last - first);
#if defined(__linux__)
    constexpr int COLLAPSE = 25;  // MADV_COLLAPSE (Linux 6.1), missing from older C library headers
    if (shares_first) madvise(reinterpret_cast<void*>(first), HUGE_PAGE_BYTES, COLLAPSE);
#endif
}

}  // namespace velloran::memory
