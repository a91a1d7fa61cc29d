#include "fetch/charset.h"

namespace {

std::string_view BeforeZeroByte(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

Text DecodeUtf16Le(std::string_view bytes)
{
    Text text;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                static_cast<unsigned char>(bytes[at + 1]) << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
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
    const Text page = ReplaceAll(LowerText(AnsiToText(BeforeZeroByte(bodyBytes))), u" ", u"");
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
    switch (encoding) {
        case TextEncoding::Utf8:
            return Utf8ToText(BeforeZeroByte(bodyBytes));
        case TextEncoding::Utf16Le:
            return DecodeUtf16Le(bodyBytes);
        case TextEncoding::Ansi:
        case TextEncoding::Undecided:
            break;
    }
    return AnsiToText(BeforeZeroByte(bodyBytes));
}

Text ComposePageText(TextView headerText, TextView bodyText)
{
    Text page(headerText);
    page += bodyText;
    return ReplaceAll(ReplaceAll(page, u"\r\n", u"\n"), u"\r", u"\n");
}
