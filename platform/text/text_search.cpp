#include <array>

#include "platform/text/text.h"

std::size_t FindText(TextView text, TextView pattern, std::size_t from)
{
    const std::size_t length = pattern.size();
    // Short patterns gain nothing from skipping.
    if (length < 4 || from > text.size()) return text.find(pattern, from);

    // Horspool's skip table, keyed by a unit's low byte: units that share a low byte share the
    // smallest of their shifts, which keeps every shift safe.
    std::array<std::size_t, 256> shift;
    shift.fill(length);
    for (std::size_t i = 0; i + 1 < length; ++i) shift[pattern[i] & 0xFF] = length - 1 - i;

    const char16_t last = pattern[length - 1];
    const TextView head = pattern.substr(0, length - 1);
    for (std::size_t at = from; at + length <= text.size();) {
        const char16_t unit = text[at + length - 1];
        if (unit == last && text.substr(at, length - 1) == head) return at;
        at += shift[unit & 0xFF];
    }
    return TextView::npos;
}
