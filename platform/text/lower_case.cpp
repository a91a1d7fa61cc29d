#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/text/icu_library.h"

namespace {

// One entry per UTF-16 unit, filled once: lowering a page is then a table look-up per unit
// instead of a library call per unit.
const std::array<char16_t, 0x10000>& LowerTable()
{
    static const std::unique_ptr<std::array<char16_t, 0x10000>> table = [] {
        auto filled = std::make_unique<std::array<char16_t, 0x10000>>();
        // Without the library every unit beyond ASCII stays as it is.
        const IcuLibrary* icu = LoadedIcu();
        for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
            const bool kept = icu == nullptr || (unit >= 0xD800 && unit <= 0xDFFF);
            const UChar32 lower = kept ? static_cast<UChar32>(unit) : icu->toLower(static_cast<UChar32>(unit));
            (*filled)[unit] = lower <= 0xFFFF ? static_cast<char16_t>(lower) : static_cast<char16_t>(unit);
        }
        return filled;
    }();
    return *table;
}

// ASCII is lowered by arithmetic, so that the table is built only when a text holds more: names
// of members, classes and files are nearly always ASCII.
char16_t LowerUnitOf(char16_t unit)
{
    if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
    return LowerTable()[unit];
}

}  // namespace

char16_t LowerUnit(char16_t unit)
{
    return LowerUnitOf(unit);
}

bool SameTextIgnoringCase(TextView a, TextView b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return LowerUnitOf(x) == LowerUnitOf(y); });
}

Text LowerText(TextView text)
{
    Text lowered(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) lowered[i] = LowerUnitOf(text[i]);
    return lowered;
}
