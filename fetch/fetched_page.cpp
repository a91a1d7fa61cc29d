#include "fetch/fetched_page.h"

Text GroupedDecimal(std::int64_t number)
{
    const Text digits = DecimalText(number);
    const std::size_t first = digits.starts_with(u'-') ? 1 : 0;
    Text grouped = digits.substr(0, first);
    for (std::size_t at = first; at < digits.size(); ++at) {
        if (at > first && (digits.size() - at) % 3 == 0) grouped += u',';
        grouped += digits[at];
    }
    return grouped;
}

Text SecondsText(std::int32_t milliseconds)
{
    Text text = GroupedDecimal(milliseconds / 1000);
    Text fraction = DecimalText(1000 + milliseconds % 1000).substr(1);  // three digits, leading zeros kept
    while (!fraction.empty() && fraction.back() == u'0') fraction.pop_back();
    if (!fraction.empty()) text += u"." + fraction;
    return text + u" s";
}

Text SizeText(std::size_t bytes)
{
    constexpr std::size_t KIB = 1024;
    constexpr std::size_t MIB = KIB * KIB;
    const auto count = [](std::size_t value) { return GroupedDecimal(static_cast<std::int64_t>(value)); };
    if (bytes != 0 && bytes % MIB == 0) return count(bytes / MIB) + u" MiB";
    if (bytes != 0 && bytes % KIB == 0) return count(bytes / KIB) + u" KiB";
    return count(bytes) + u" B";
}
