// The bytes of a large part (a sheet of megabytes, the shared-string table), held in memory that
// the kernel may back with huge pages. Touching fresh memory a page at a time is much of what
// opening a large workbook costs; in 2 MiB pages, a sheet of 4 MB costs a few faults instead of a
// thousand.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Small blocks come from the usual allocator; blocks from LARGE_BLOCK_BYTES are mapped on their
// own, aligned to the huge page size, and advised to use huge pages.
template <typename T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count) { return static_cast<T*>(AllocateBlock(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) noexcept { FreeBlock(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }

    static void* AllocateBlock(std::size_t bytes);
    static void FreeBlock(void* block, std::size_t bytes) noexcept;
};

inline constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{1} << 20;

void* AllocateHugePageBlock(std::size_t bytes);
void FreeHugePageBlock(void* block, std::size_t bytes) noexcept;

template <typename T>
void* HugePageAllocator<T>::AllocateBlock(std::size_t bytes)
{
    return bytes < LARGE_BLOCK_BYTES ? std::allocator<char>().allocate(bytes) : AllocateHugePageBlock(bytes);
}

template <typename T>
void HugePageAllocator<T>::FreeBlock(void* block, std::size_t bytes) noexcept
{
    if (bytes < LARGE_BLOCK_BYTES)
        std::allocator<char>().deallocate(static_cast<char*>(block), bytes);
    else
        FreeHugePageBlock(block, bytes);
}

using PartBytes = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;
