// Large blocks are asked to be backed by transparent huge pages. A stretch fills several fresh
// buffers of megabytes each exactly once, and with 4 KiB pages faulting them in costs more than the
// work done on them; one fault per 2 MiB instead takes that cost away. Blocks come from
// malloc, so the matching deletes hand them back to free.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;
constexpr std::uintptr_t PAGE_BYTES = 4096;

void advise_huge_pages(void* block, std::size_t bytes)
{
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(PAGE_BYTES - 1);
    // Only a hint: a kernel without transparent huge pages refuses it and nothing changes.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

void* operator new(std::size_t bytes)
{
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    if (bytes >= HUGE_PAGE_BYTES) advise_huge_pages(block, bytes);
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
