// Memory for the large buffers of opening and saving a workbook (a part's bytes, the package's
// bytes, the indexes over them). Touching fresh memory traps once per 4 KiB page, and on a virtual
// machine each trap costs many microseconds: the faults of a few megabytes were much of what
// opening and saving a large workbook cost. Large blocks therefore get their pages all at once,
// and a few freed ones are kept, their pages still present, for the next block of their size.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Small blocks come from the usual allocator. Blocks from LARGE_BLOCK_BYTES are mapped on their
// own with every page present from the start; blocks from an eighth of a huge page are instead
// aligned to it, rounded up to whole huge pages and backed by them where the kernel has them (one
// fault per 2 MiB).
template <typename T>
struct LargeBlockAllocator {
    using value_type = T;

    LargeBlockAllocator() = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count) { return static_cast<T*>(AllocateBlock(count * sizeof(T))); }
    // Elements made without a value are left as they come (a vector grown for a library to write
    // into is not filled first); those made from values are made from them.
    template <typename U>
    void construct(U* element) noexcept
    {
        ::new (static_cast<void*>(element)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* element, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(element)) U(std::forward<Arguments>(arguments)...);
    }
    void deallocate(T* block, std::size_t count) noexcept { FreeBlock(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const LargeBlockAllocator<U>&) const noexcept
    {
        return true;
    }

    static void* AllocateBlock(std::size_t bytes);
    static void FreeBlock(void* block, std::size_t bytes) noexcept;
};

inline constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{64} << 10;

void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

// malloc for libraries that take an allocator: the whole pages of a large block are made present
// before they are written (advice only).
void* MallocPopulated(std::size_t bytes);

template <typename T>
void* LargeBlockAllocator<T>::AllocateBlock(std::size_t bytes)
{
    return bytes < LARGE_BLOCK_BYTES ? std::allocator<char>().allocate(bytes) : AllocateLargeBlock(bytes);
}

template <typename T>
void LargeBlockAllocator<T>::FreeBlock(void* block, std::size_t bytes) noexcept
{
    if (bytes < LARGE_BLOCK_BYTES)
        std::allocator<char>().deallocate(static_cast<char*>(block), bytes);
    else
        FreeLargeBlock(block, bytes);
}

using PartBytes = std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>>;

template <typename T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;
