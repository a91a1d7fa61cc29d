#include "platform/xlsx/part_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and fault on touch
#endif

std::size_t RoundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) & ~(unit - 1);
}

std::size_t PageBytes()
{
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Blocks from this size are given a huge page of their own: on a virtual machine, making an eighth
// of one present page by page took longer (5 to 9 us a page, 0.3 to 0.6 ms) than the kernel took
// to give and clear a whole huge page (about 0.15 ms); the ledger's 510 KB package was read in
// 0.4 ms instead of 1.9.
constexpr std::size_t HUGE_BLOCK_BYTES = HUGE_PAGE_BYTES / 8;

// The length mapped for a block of `bytes`: whole huge pages for huge blocks, whole pages else.
std::size_t MappedLength(std::size_t bytes)
{
    return RoundUp(bytes, bytes >= HUGE_BLOCK_BYTES ? HUGE_PAGE_BYTES : PageBytes());
}

// Blocks freed are kept for the next block of the same mapped length: a station opens, appends to
// and saves the same ledger scan after scan, and mapping its few megabytes afresh (the kernel
// clearing every page) and unmapping them again was about a quarter of each append. What is kept
// is bounded; beyond that, blocks go back to the system at once.
class KeptBlocks {
public:
    void* Take(std::size_t length)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Kept& kept : kept_) {
            if (kept.block == nullptr || kept.length != length) continue;
            void* block = kept.block;
            kept = {};
            total_ -= length;
            return block;
        }
        return nullptr;
    }
    bool Keep(void* block, std::size_t length)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (length > MAX_KEPT_BYTES - total_) return false;
        for (Kept& kept : kept_) {
            if (kept.block != nullptr) continue;
            kept = {block, length};
            total_ += length;
            return true;
        }
        return false;
    }

private:
    static constexpr std::size_t MAX_KEPT_BYTES = std::size_t{32} << 20;
    struct Kept {
        void* block = nullptr;
        std::size_t length = 0;
    };
    std::mutex mutex_;
    std::array<Kept, 16> kept_{};
    std::size_t total_ = 0;
};

KeptBlocks& Kept()
{
    static KeptBlocks* const kept = new KeptBlocks;  // never destroyed: blocks may be freed at exit
    return *kept;
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes)
{
    const std::size_t length = MappedLength(bytes);
    if (void* kept = Kept().Take(length)) return kept;
    if (bytes < HUGE_BLOCK_BYTES) {
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        return mapped;
    }
    // One huge page more than needed, so that an aligned start lies within; the rest is unmapped.
    void* mapped = mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        // Where the spare huge page does not fit (a limit on the address space, say), the block is
        // mapped as the usual allocator would map it, in small pages; with no room even for that,
        // the allocation is refused, and the workbook layer turns the refusal into a failure.
        mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        return mapped;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (const std::size_t tail = start + HUGE_PAGE_BYTES - aligned; tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    // Advice only: without huge pages the block works the same, in small pages. A huge page costs
    // one fault per 2 MiB, so the pages of a block of several are left to come as they are touched:
    // a part that claims a gigabyte and inflates to less commits no more than it wrote. A block of
    // one is made present now, so that where the kernel has no huge page its small pages come at
    // once rather than each by a fault.
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    if (length == HUGE_PAGE_BYTES) madvise(reinterpret_cast<void*>(aligned), length, MADV_POPULATE_WRITE);
    return reinterpret_cast<void*>(aligned);
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept
{
    const std::size_t length = MappedLength(bytes);
    if (!Kept().Keep(block, length)) munmap(block, length);
}

void* MallocPopulated(std::size_t bytes)
{
    void* block = std::malloc(bytes);
    if (block == nullptr || bytes < LARGE_BLOCK_BYTES) return block;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = RoundUp(start, PageBytes());
    const std::uintptr_t end = (start + bytes) & ~(PageBytes() - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    return block;
}
