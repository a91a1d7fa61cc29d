#include "platform/text/text.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace {

constexpr UChar32 REPLACEMENT_CHARACTER = 0xFFFD;
// The ANSI code page of the stations the program serves: 936, simplified Chinese (GBK).
constexpr const char* ANSI_CONVERTER_NAME = "windows-936";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

template <typename Unit>
bool AllBelow0x80(std::basic_string_view<Unit> units)
{
    return std::all_of(units.begin(), units.end(), [](Unit unit) { return static_cast<std::uint32_t>(unit) < 0x80; });
}

}  // namespace

bool IsAscii(std::string_view bytes)
{
    return AllBelow0x80(bytes);
}

bool IsAscii(TextView text)
{
    return AllBelow0x80(text);
}

// Texts in ASCII (member names, numbers, most cell values of a command) are widened or narrowed
// unit by unit; the library converts the rest.
Text Utf8ToText(std::string_view bytes)
{
    if (IsAscii(bytes)) return Text(bytes.begin(), bytes.end());
    // A UTF-8 sequence never yields more UTF-16 units than it has bytes.
    Text text(bytes.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), REPLACEMENT_CHARACTER, nullptr, &status);
    text.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? length : 0);
    return text;
}

std::string TextToUtf8(TextView text)
{
    if (IsAscii(text)) return std::string(text.begin(), text.end());
    std::string bytes(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(bytes.data(), static_cast<int32_t>(bytes.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), REPLACEMENT_CHARACTER, nullptr, &status);
    bytes.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? length : 0);
    return bytes;
}

Text AnsiToText(std::string_view bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    const Converter converter(ucnv_open(ANSI_CONVERTER_NAME, &status));
    if (U_FAILURE(status)) return {};
    // Code page 936 uses one or two bytes per character, so a byte yields at most one unit.
    Text text(bytes.size(), u'\0');
    const int32_t length = ucnv_toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    text.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? length : 0);
    return text;
}
