#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/oleauto.h"

namespace {

// The byte count stored in front of the units, as the layout of a BSTR requires.
using ByteCount = std::uint32_t;

ByteCount* HeaderOf(BSTR text)
{
    return reinterpret_cast<ByteCount*>(reinterpret_cast<char*>(text) - sizeof(ByteCount));
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // The byte count must fit its 32 bits, with room for the header and the closing zero.
    constexpr UINT MAX_LENGTH = (std::numeric_limits<ByteCount>::max() - sizeof(ByteCount)) / sizeof(OLECHAR) - 1;
    if (length > MAX_LENGTH) return nullptr;

    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(sizeof(ByteCount) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;

    const auto byteCount = static_cast<ByteCount>(bytes);
    std::memcpy(block, &byteCount, sizeof(byteCount));
    auto* units = reinterpret_cast<OLECHAR*>(block + sizeof(ByteCount));
    if (text != nullptr)
        std::memcpy(units, text, bytes);
    else
        std::memset(units, 0, bytes);
    units[length] = 0;
    return units;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (text == nullptr) return nullptr;
    UINT length = 0;
    while (text[length] != 0) ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text)
{
    if (text != nullptr) std::free(HeaderOf(text));
}

UINT SysStringLen(BSTR text)
{
    if (text == nullptr) return 0;
    ByteCount bytes = 0;
    std::memcpy(&bytes, HeaderOf(text), sizeof(bytes));
    return bytes / sizeof(OLECHAR);
}
