#include "platform/spreadsheet/part_bytes.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t bytes)
{
    return (bytes + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
}

}  // namespace

void* AllocateHugePageBlock(std::size_t bytes)
{
    const std::size_t length = RoundUp(bytes);
    // One huge page more than needed, so that an aligned start lies within; the rest is unmapped.
    void* mapped = mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (const std::size_t tail = start + HUGE_PAGE_BYTES - aligned; tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    // Advice only: without huge pages the block works the same, in small pages.
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void FreeHugePageBlock(void* block, std::size_t bytes) noexcept
{
    munmap(block, RoundUp(bytes));
}
