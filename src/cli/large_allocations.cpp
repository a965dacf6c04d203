// Large blocks are asked to be backed by transparent huge pages: a stretch fills several fresh
// buffers of megabytes each exactly once. Blocks come from malloc or aligned_alloc, so the matching
// deletes hand them back to free.
#include "dsp/huge_pages.h"

#include <cstdlib>
#include <new>

namespace {

using velloran::dsp::HUGE_PAGE_BYTES;
// From half a huge page up, one huge page costs less than the 4 KiB faults it replaces.
constexpr std::size_t LARGE_BLOCK_BYTES = HUGE_PAGE_BYTES / 2;

// Aligned to and rounded up to whole huge pages, so that no part of the block is left to 4 KiB faults.
void* allocate_on_huge_pages(std::size_t bytes)
{
    const std::size_t rounded = velloran::dsp::whole_huge_pages(bytes);
    void* block = std::aligned_alloc(HUGE_PAGE_BYTES, rounded);
    if (block != nullptr) velloran::dsp::advise_huge_pages(block, rounded);
    return block;
}

}  // namespace

void* operator new(std::size_t bytes)
{
    void* block = bytes >= LARGE_BLOCK_BYTES ? allocate_on_huge_pages(bytes) : std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return operator new(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
