// Memory for arrays that are filled and then worked on, such as transform buffers and tables.
//
// Fresh memory is faulted in on its first touch, 4 KiB at a time. Where that is slow (under some
// hypervisors a fault costs as much as clearing a whole 2 MiB page), a block of a few hundred KiB
// spends more time being faulted in than being computed on. From a quarter of a megabyte on, a block
// is therefore a mapping of whole huge pages, faulted in one page at a time; smaller ones come from
// the heap.
#pragma once

#include <cstddef>
#include <span>

namespace velloran::memory {

// Bytes from which a block lies in huge pages.
inline constexpr std::size_t HUGE_BLOCK_FROM = std::size_t{256} << 10;

// The alignment of every block, and of every array carved from one at a multiple of it: enough for
// any vector instruction set, so FFTW plans arrays carved from a block as it plans its own.
inline constexpr std::size_t BLOCK_ALIGNMENT = 64;

// `bytes` rounded up to the block alignment: the offset of an array following one of `bytes`.
constexpr std::size_t aligned_bytes(std::size_t bytes)
{
    return (bytes + BLOCK_ALIGNMENT - 1) / BLOCK_ALIGNMENT * BLOCK_ALIGNMENT;
}

// Whole huge pages for at least `bytes`, aligned to a huge page and asked to be backed by huge pages;
// null where the system refuses the mapping or has none (outside Linux). Free with unmap_huge_pages
// and the same `bytes`.
void* map_huge_pages(std::size_t bytes);
void unmap_huge_pages(void* block, std::size_t bytes);

// An owned block of `bytes`, its contents undefined, aligned to BLOCK_ALIGNMENT.
class FreshBlock {
public:
    FreshBlock() = default;
    explicit FreshBlock(std::size_t bytes);  // throws std::bad_alloc
    ~FreshBlock();
    FreshBlock(FreshBlock&& other) noexcept;
    FreshBlock& operator=(FreshBlock&& other) noexcept;
    FreshBlock(const FreshBlock&) = delete;
    FreshBlock& operator=(const FreshBlock&) = delete;

    std::byte* data() const { return data_; }
    std::size_t size() const { return bytes_; }

    // `count` values of T from `offset` bytes into the block.
    template <class T>
    std::span<T> array(std::size_t offset, std::size_t count) const
    {
        return {reinterpret_cast<T*>(data_ + offset), count};
    }

private:
    void release() noexcept;

    std::byte* data_ = nullptr;
    std::size_t bytes_ = 0;
    bool mapped_ = false;
};

}  // namespace velloran::memory
