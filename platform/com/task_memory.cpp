#include <cstdlib>

#include "platform/com/oleauto.h"

void* CoTaskMemAlloc(std::size_t size)
{
    // A request for no bytes still yields a block the caller may free, as the platform's does.
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(void* memory)
{
    std::free(memory);
}
