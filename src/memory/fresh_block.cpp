/*
 * Provides FreshBlock storage. Blocks of HUGE_BLOCK_FROM bytes or more first try an anonymous
 * mapping aligned to a huge page and advised for huge pages. Smaller blocks, or a refused mapping,
 * use aligned operator new. `mapped_` records which path was taken so release frees it the same
 * way. Moves hand over the pointer and leave the source empty, so only one object ever frees a
 * block.
 */
#include "memory/fresh_block.h"

#include "memory/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <new>
#include <utility>

namespace velloran::memory {

#if defined(__linux__)
void* map_huge_pages(std::size_t bytes)
{
    const std::size_t length = whole_huge_pages(bytes);
    // One extra huge page is mapped so that a huge-page-aligned start exists somewhere inside the
    // mapping.
    void* mapped = mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    // Keep the aligned middle of the mapping and return the rest.
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Rounds up to the next multiple of the huge page size, a power of two. If `start` lies k
    // bytes below that multiple, k bytes are trimmed at the front and the page size minus k at the
    // back, leaving exactly `length`.
    const std::uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + length), HUGE_PAGE_BYTES - (aligned - start));
    advise_huge_pages(reinterpret_cast<void*>(aligned), length);
    return reinterpret_cast<void*>(aligned);
}

// Passing the same `bytes` reproduces the length that was kept when mapping.
void unmap_huge_pages(void* block, std::size_t bytes) { munmap(block, whole_huge_pages(bytes)); }
#else
void* map_huge_pages(std::size_t) { return nullptr; }
void unmap_huge_pages(void*, std::size_t) {}
#endif

FreshBlock::FreshBlock(std::size_t bytes) : bytes_(bytes)
{
    if (bytes >= HUGE_BLOCK_FROM) {
        data_ = static_cast<std::byte*>(map_huge_pages(bytes));
        mapped_ = data_ != nullptr;
    }
    // This runs both for small blocks and when the mapping was refused. The aligned operator new
    // throws std::bad_alloc on failure.
    if (!data_) data_ = static_cast<std::byte*>(::operator new(bytes, std::align_val_t{BLOCK_ALIGNMENT}));
}

FreshBlock::~FreshBlock() { release(); }

FreshBlock::FreshBlock(FreshBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)),
      mapped_(std::exchange(other.mapped_, false))
{
}

FreshBlock& FreshBlock::operator=(FreshBlock&& other) noexcept
{
    if (this != &other) {
        // The block already held is freed before the other's is taken, and the self check keeps a
        // block from being freed out from under itself.
        release();
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void FreshBlock::release() noexcept
{
    // A default-constructed or moved-from block owns nothing.
    if (!data_) return;
    if (mapped_)
        unmap_huge_pages(data_, bytes_);
    else
        ::operator delete(data_, std::align_val_t{BLOCK_ALIGNMENT});
    data_ = nullptr;
}

}  // namespace velloran::memory
