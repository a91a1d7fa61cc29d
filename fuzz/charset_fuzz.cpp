// Charset detection and page decoding on any bytes. The input is a header block and a body
// split at the first "\x1B|" (all body when there is none); the header bytes become characters
// as the response reader makes them (0x80..0xFF as U+FF80..U+FFFF).
//
// Beyond "no crash": the encoding is read from each header line and from the body; each
// encoding's decoding stops at the first zero and leaves none; and the page made in one buffer
// (ComposePage) is exactly the header and the decoded body composed apart (ComposePageText),
// with no CR left in it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fetch/charset.h"

namespace {

constexpr std::string_view HEADER_END = "\x1B|";
constexpr TextEncoding ENCODINGS[] = {TextEncoding::Undecided, TextEncoding::Utf8, TextEncoding::Ansi,
                                      TextEncoding::Utf16Le};

Text HeaderTextOf(std::string_view bytes)
{
    Text text;
    for (const char byte : bytes) {
        const auto unit = static_cast<unsigned char>(byte);
        text.push_back(static_cast<char16_t>(unit >= 0x80 ? 0xFF00 | unit : unit));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find(HEADER_END);
    const std::string_view headerBytes = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view body = split == std::string_view::npos ? input : input.substr(split + HEADER_END.size());
    const Text header = HeaderTextOf(headerBytes);

    for (std::size_t start = 0; start <= header.size();) {
        const std::size_t end = std::min(header.find(u'\n', start), header.size());
        (void)EncodingFromContentType(TextView(header).substr(start, end - start));
        start = end + 1;
    }
    const TextEncoding declared = EncodingFromBody(body);
    if (declared == TextEncoding::Undecided) std::abort();  // a body without a declaration is Ansi

    for (const TextEncoding encoding : ENCODINGS) {
        const Text decoded = DecodeBody(body, encoding);
        if (decoded.find(u'\0') != Text::npos) std::abort();
        const Text composed = ComposePage(header, body, encoding);
        if (composed != ComposePageText(header, decoded)) std::abort();
        if (composed.find(u'\r') != Text::npos) std::abort();
    }
    return 0;
}
