#include "platform/text/text.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/text/icu_library.h"

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
// The ANSI code page of the stations the program serves: 936, simplified Chinese (GBK).
constexpr const char* ANSI_CONVERTER_NAME = "windows-936";

template <typename Unit>
bool AllBelow0x80(std::basic_string_view<Unit> units)
{
    return std::all_of(units.begin(), units.end(), [](Unit unit) { return static_cast<std::uint32_t>(unit) < 0x80; });
}

// A lead byte of UTF-8: how many continuation bytes follow it, and the range its first one must
// lie in (narrower than 0x80..0xBF after E0, ED, F0 and F4, which would otherwise spell overlong
// forms, surrogates or code points beyond U+10FFFF). Bytes that lead nothing have no entry.
struct Lead {
    int continuations = -1;
    unsigned char lowest = 0x80, highest = 0xBF;
};

Lead LeadOf(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF) return {1};
    if (byte == 0xE0) return {2, 0xA0, 0xBF};
    if (byte == 0xED) return {2, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {2};
    if (byte == 0xF0) return {3, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {3};
    if (byte == 0xF4) return {3, 0x80, 0x8F};
    return {};
}

// Writes `code` at `out` as one or two UTF-16 units; past what it wrote.
char16_t* PutUtf16(char16_t* out, char32_t code)
{
    if (code < 0x10000) {
        *out++ = static_cast<char16_t>(code);
    } else {
        *out++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
    return out;
}

// Writes `code` at `out` as one to four UTF-8 bytes; past what it wrote.
char* PutUtf8(char* out, char32_t code)
{
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

struct ConverterCloser {
    const IcuLibrary* icu;
    void operator()(UConverter* converter) const { icu->closeConverter(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

}  // namespace

bool IsAscii(std::string_view bytes)
{
    return AllBelow0x80(bytes);
}

bool IsAscii(TextView text)
{
    return AllBelow0x80(text);
}

// Each ill-formed piece (a byte that leads nothing, or a lead with the continuations that were
// right so far) becomes one U+FFFD, as Unicode recommends and the ICU library does.
Text Utf8ToText(std::string_view bytes)
{
    if (IsAscii(bytes)) return Text(bytes.begin(), bytes.end());
    // A UTF-8 sequence never yields more UTF-16 units than it has bytes.
    Text text(bytes.size(), u'\0');
    char16_t* out = text.data();
    for (std::size_t at = 0; at < bytes.size();) {
        const auto first = static_cast<unsigned char>(bytes[at++]);
        if (first < 0x80) {
            *out++ = first;
            continue;
        }
        const Lead lead = LeadOf(first);
        bool whole = lead.continuations > 0;
        char32_t code = whole ? first & (0x3F >> lead.continuations) : 0;
        for (int continuation = 0; whole && continuation < lead.continuations; ++continuation) {
            const auto byte = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
            whole = continuation == 0 ? byte >= lead.lowest && byte <= lead.highest : byte >= 0x80 && byte <= 0xBF;
            if (whole) {
                code = (code << 6) | (byte & 0x3F);
                ++at;
            }
        }
        out = PutUtf16(out, whole ? code : REPLACEMENT_CHARACTER);
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

std::string TextToUtf8(TextView text)
{
    if (IsAscii(text)) return std::string(text.begin(), text.end());
    // A unit never needs more than three bytes; a pair of them, four.
    std::string bytes(text.size() * 3, '\0');
    char* out = bytes.data();
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        char32_t code = unit;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const bool paired =
                unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
            code = paired ? 0x10000 + ((unit - 0xD800) << 10) + (text[++at] - 0xDC00) : REPLACEMENT_CHARACTER;
        }
        out = PutUtf8(out, code);
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

Text AnsiToText(std::string_view bytes)
{
    const IcuLibrary* icu = LoadedIcu();
    if (icu == nullptr) return {};
    UErrorCode status = U_ZERO_ERROR;
    const Converter converter(icu->openConverter(ANSI_CONVERTER_NAME, &status), ConverterCloser{icu});
    if (U_FAILURE(status)) return {};
    // Code page 936 uses one or two bytes per character, so a byte yields at most one unit.
    Text text(bytes.size(), u'\0');
    const int32_t length = icu->toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    text.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? length : 0);
    return text;
}
