#include "fetch/charset.h"

#include <algorithm>

namespace {

// How many bytes are decoded at a time into a page; the piece's own text is twice that at most.
constexpr std::size_t DECODE_PIECE_BYTES = 1024 * 1024;

std::string_view BeforeZeroByte(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

void AppendUtf16Le(Text& text, std::string_view bytes)
{
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                static_cast<unsigned char>(bytes[at + 1]) << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
}

bool IsUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Where a piece of UTF-8 may end at or before `end` so that its last sequence is whole: before
// the lead byte of the sequence that `end` falls into. A sequence has at most three continuation
// bytes, so after four of them in a row `end` is no sequence's middle.
std::size_t Utf8PieceEnd(std::string_view bytes, std::size_t end)
{
    for (std::size_t back = 0; back < 4 && back < end; ++back) {
        if (!IsUtf8Continuation(bytes[end - back])) return end - back;
    }
    return end;
}

// Where a piece of ANSI bytes may end near `end`: just after a byte below 0x30, which code page
// 936 never uses inside a two-byte character, so the next piece starts with a whole character.
// Without such a byte the piece runs on to the next one, or to the end.
std::size_t AnsiPieceEnd(std::string_view bytes, std::size_t start, std::size_t end)
{
    const auto isBoundary = [](char byte) { return static_cast<unsigned char>(byte) < 0x30; };
    for (std::size_t at = end; at > start; --at) {
        if (isBoundary(bytes[at - 1])) return at;
    }
    const auto next = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end(), isBoundary);
    return next == bytes.end() ? bytes.size() : static_cast<std::size_t>(next - bytes.begin()) + 1;
}

// The decoded body appended to `text` one piece at a time, each piece ending on a whole
// character, so that no more than one piece's text exists beside `text`.
void AppendDecoded(Text& text, std::string_view bodyBytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf16Le) return AppendUtf16Le(text, bodyBytes);
    const std::string_view bytes = BeforeZeroByte(bodyBytes);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.size();
        if (end - start > DECODE_PIECE_BYTES) {
            const std::size_t near = start + DECODE_PIECE_BYTES;
            end = encoding == TextEncoding::Utf8 ? Utf8PieceEnd(bytes, near) : AnsiPieceEnd(bytes, start, near);
            if (end <= start) end = near;
        }
        const std::string_view piece = bytes.substr(start, end - start);
        text += encoding == TextEncoding::Utf8 ? Utf8ToText(piece) : AnsiToText(piece);
        start = end;
    }
}

// Every CR LF made LF, then every remaining CR made LF, in one pass where the text stands: the
// result is never longer than the text.
void MakeLineEndsLineFeeds(Text& text)
{
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') continue;
        text[kept++] = unit == u'\r' ? u'\n' : unit;
    }
    text.resize(kept);
}

// The unit lower-cased where it stands.
void LowerInPlace(Text& text)
{
    for (char16_t& unit : text) unit = LowerUnit(unit);
}

}  // namespace

TextEncoding EncodingFromContentType(TextView headerLine)
{
    const TextView value = TextPart(headerLine, u":", 2);
    const Text candidate = LowerText(TrimSpaces(TextPart(value, u"=", 2)));
    if (candidate == u"utf8" || candidate == u"utf-8" || candidate == u"big5") return TextEncoding::Utf8;
    if (candidate == u"gb2312" || candidate == u"gbk") return TextEncoding::Ansi;
    return TextEncoding::Undecided;
}

TextEncoding EncodingFromBody(std::string_view bodyBytes)
{
    // Lower-cased and without spaces where it stands: a large page is not copied twice more.
    Text page = AnsiToText(BeforeZeroByte(bodyBytes));
    LowerInPlace(page);
    std::erase(page, u' ');
    TextView declared = TextPart(page, u"charset=", 2);
    const std::size_t close = declared.find(u'>');
    declared = close == TextView::npos ? TextView() : declared.substr(0, close);
    const Text name = ReplaceAll(declared, u"-", u"");
    const TextView key = TrimText(TrimText(name, u"'"), u"\"").substr(0, 4);
    if (key == u"utf8") return TextEncoding::Utf8;
    if (key == u"utf1") return TextEncoding::Utf16Le;
    return TextEncoding::Ansi;
}

Text DecodeBody(std::string_view bodyBytes, TextEncoding encoding)
{
    Text text;
    AppendDecoded(text, bodyBytes, encoding);
    return text;
}

Text ComposePageText(TextView headerText, TextView bodyText)
{
    Text page;
    page.reserve(headerText.size() + bodyText.size());
    page += headerText;
    page += bodyText;
    MakeLineEndsLineFeeds(page);
    return page;
}

Text ComposePage(TextView headerText, std::string_view bodyBytes, TextEncoding encoding)
{
    // No byte gives more than one unit, and UTF-16 takes two bytes per unit.
    const std::size_t bodyUnits = encoding == TextEncoding::Utf16Le ? bodyBytes.size() / 2 : bodyBytes.size();
    Text page;
    page.reserve(headerText.size() + bodyUnits);
    page += headerText;
    AppendDecoded(page, bodyBytes, encoding);
    MakeLineEndsLineFeeds(page);
    return page;
}
