/*
 * Finds how the bytes of an XML document are encoded and converts them to UTF-8 through iconv.
 * XmlEncodingOf matches the first bytes against UTF-16 and UTF-32 patterns and falls back on the
 * declared name; its result is the name XmlToUtf8 takes. XmlToUtf8 converts the whole text, drops
 * the byte order mark and rewrites the declared name. Nothing is kept between calls: each
 * conversion opens and closes its own converter.
 */
#include "platform/xlsx/xml_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An encoding name as XML allows it: a letter, then letters, digits, ".", "_" and "-". Only such
// names reach the converter.
bool IsEncodingName(std::string_view name)
{
    if (name.empty() || !IsAsciiLetter(name.front())) return false;
    for (char c : name)
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
    return true;
}

// Setting bit 0x20 folds ASCII case: 'U' (0x55) and 'u' (0x75) both give 0x75. This is exact only
// for a prefix made of letters.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
    return true;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct IconvCloser {
    void operator()(iconv_t converter) const { iconv_close(converter); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

}  // namespace

std::string DeclaredEightBitEncoding(std::string_view xml)
{
    // A declaration readable as ASCII: no byte order mark, no 16- or 32-bit units.
    if (!xml.starts_with("<?xml") || xml.size() < 6 || !IsSpace(xml[5])) return {};
    const std::string_view declaration = xml.substr(0, xml.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    at += 8;
    while (at < declaration.size() && IsSpace(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return {};
    ++at;
    while (at < declaration.size() && IsSpace(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos) return {};
    const std::string_view name = declaration.substr(at + 1, close - at - 1);
    // Text that reads as ASCII byte by byte is not in 16- or 32-bit units, whatever it declares,
    // and UTF-8 needs no conversion.
    if (!IsEncodingName(name) || StartsWithIgnoringCase(name, "UTF") || StartsWithIgnoringCase(name, "UCS")) return {};
    return std::string(name);
}

std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& encoding)
{
    const iconv_t opened = iconv_open("UTF-8", encoding.c_str());
    // iconv_open reports failure as -1, not null, so this test comes before the handle gets an
    // owner that would close it.
    if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    const Converter converter(opened);
    // Enough for any ISO-8859-1 text, at most two bytes a character; the euro sign of windows-1252
    // takes three, so the loop can grow the buffer.
    std::string utf8(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());  // iconv's signature; it does not write the input
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    while (inLeft > 0) {
        char* out = utf8.data() + written;
        std::size_t outLeft = utf8.size() - written;
        const std::size_t result = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        written = utf8.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) return std::nullopt;  // a byte that is not text in the encoding, or a cut sequence
        // iconv has moved `in` past what it converted, so the next round continues there; `out` is
        // recomputed from `written` because resizing may move the buffer.
        utf8.resize(utf8.size() * 2);
    }
    utf8.resize(written);
    return utf8;
}

std::string XmlEncodingOf(std::string_view xml)
{
    using namespace std::string_view_literals;
    // UTF-32 is tested first because its mark FF FE 00 00 begins with the UTF-16LE mark FF FE. The
    // sv suffix keeps the zero bytes in the literals.
    if (xml.starts_with("\xFF\xFE\0\0"sv) || xml.starts_with("<\0\0\0"sv)) return "UTF-32LE";
    if (xml.starts_with("\0\0\xFE\xFF"sv) || xml.starts_with("\0\0\0<"sv)) return "UTF-32BE";
    if (xml.starts_with("\xFF\xFE"sv) || xml.starts_with("<\0"sv)) return "UTF-16LE";
    if (xml.starts_with("\xFE\xFF"sv) || xml.starts_with("\0<"sv)) return "UTF-16BE";
    return DeclaredEightBitEncoding(xml);
}

std::optional<std::string> XmlToUtf8(std::string_view xml, const std::string& encoding)
{
    std::optional<std::string> utf8 = ConvertToUtf8(xml, encoding);
    if (!utf8) return std::nullopt;
    if (utf8->starts_with("\xEF\xBB\xBF")) utf8->erase(0, 3);
    // The declaration names the encoding the text is now in.
    if (!utf8->starts_with("<?xml")) return utf8;
    const std::string_view declaration = std::string_view(*utf8).substr(0, utf8->find("?>"));
    const std::size_t name = declaration.find("encoding");
    const std::size_t open = name == std::string_view::npos ? name : declaration.find_first_of("\"'", name);
    const std::size_t close = open == std::string_view::npos ? open : declaration.find(declaration[open], open + 1);
    // An npos from any step above carries through to `close`, leaving such a declaration
    // unchanged. `declaration` views the string edited here, so it must not be read afterwards.
    if (close != std::string_view::npos) utf8->replace(open + 1, close - open - 1, "UTF-8");
    return utf8;
}
