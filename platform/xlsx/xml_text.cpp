/*
 * Converts between the escaped text of XML and plain UTF-8, in both directions. Reading folds line
 * ends and replaces references in a single pass, with separate rules for element text and
 * attribute values; ElementText applies this to each run of text directly inside an element,
 * finding the runs with the tag scanner. Writing escapes markup, and also the white space that
 * reading would fold, so that a value written here reads back unchanged. The functions share no
 * state.
 */
#include "platform/xlsx/xml_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/xlsx/xml_scan.h"

namespace {

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC gives 0xE2, 0x82, 0xAC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character a reference's name ("amp", "#65", "#x41") stands for, when it names one that XML
// allows.
std::optional<char32_t> ReferencedCharacter(std::string_view name)
{
    if (name == "amp") return U'&';
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t code = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    // The number must fill the whole name: "#65a" stops before the "a" and is refused, as are "#x"
    // with no digits and a value too large for 32 bits.
    if (digits.empty() || failure != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // This keeps zero, surrogates and anything past U+10FFFF away from AppendUtf8, which does not
    // check its input.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!allowed) return std::nullopt;
    return static_cast<char32_t>(code);
}

// Line ends folded (CR LF and CR to LF, or every line end and tab to a space in an attribute),
// then references replaced.
std::string Unescape(std::string_view raw, bool attribute)
{
    std::string text;
    text.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size(); ++at) {
        const char c = raw[at];
        if (c == '\r') {
            // The LF of a CR LF pair is skipped so that the pair gives one character. A CR written
            // as "&#13;" takes the reference branch instead and stays a CR.
            if (at + 1 < raw.size() && raw[at + 1] == '\n') ++at;
            text += attribute ? ' ' : '\n';
        } else if (attribute && (c == '\n' || c == '\t')) {
            text += ' ';
        } else if (c == '&') {
            const std::size_t semicolon = raw.find(';', at);
            const std::optional<char32_t> character = semicolon == std::string_view::npos
                                                          ? std::nullopt
                                                          : ReferencedCharacter(raw.substr(at + 1, semicolon - at - 1));
            if (!character) {
                // An unknown or unterminated reference is kept as written: only the "&" is
                // consumed here, and what follows is read as ordinary text.
                text += c;
                continue;
            }
            AppendUtf8(text, *character);
            // Going on after the semicolon means a replacement is not read again: "&amp;lt;"
            // becomes "&lt;", not "<".
            at = semicolon;
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

// When this is false, UnescapeXmlText would return the same bytes, so a caller can use the raw
// text. It does not serve for attribute values, where tabs and line feeds change too.
bool NeedsUnescaping(std::string_view raw)
{
    return std::any_of(raw.begin(), raw.end(), [](char c) { return c == '&' || c == '\r'; });
}

std::string UnescapeXmlText(std::string_view raw)
{
    return Unescape(raw, false);
}

std::string AttributeText(std::string_view raw)
{
    const bool plain =
        std::none_of(raw.begin(), raw.end(), [](char c) { return c == '&' || c == '\r' || c == '\n' || c == '\t'; });
    return plain ? std::string(raw) : Unescape(raw, true);
}

std::string ElementText(std::string_view element)
{
    bool malformed = false;
    const std::optional<XmlTag> start = NextXmlTag(element, 0, malformed, XmlTagCheck::AlreadyChecked);
    if (!start || start->kind != XmlTagKind::Start) return {};
    std::string text;
    std::size_t at = start->end;
    for (auto tag = NextXmlTag(element, at, malformed, XmlTagCheck::AlreadyChecked); tag;
         tag = NextXmlTag(element, at, malformed, XmlTagCheck::AlreadyChecked)) {
        text += UnescapeXmlText(element.substr(at, tag->begin - at));
        // Child elements are jumped whole below, so this end tag is the element's own.
        if (tag->kind == XmlTagKind::End) break;
        const std::string_view markup = element.substr(tag->begin, tag->end - tag->begin);
        constexpr std::string_view cdataOpen = "<![CDATA[", cdataClose = "]]>";
        if (tag->kind == XmlTagKind::Other && markup.starts_with(cdataOpen)) {
            // A CDATA section has no references, but its line ends are read like any text's.
            const std::string_view data =
                markup.substr(cdataOpen.size(), markup.size() - cdataOpen.size() - cdataClose.size());
            for (std::size_t cr = 0; cr < data.size(); ++cr) {
                text += data[cr] == '\r' ? '\n' : data[cr];
                if (data[cr] == '\r' && cr + 1 < data.size() && data[cr + 1] == '\n') ++cr;
            }
        }
        // A child element is passed over with its text: "<t>a<b>x</b>c</t>" gives "ac". For a
        // comment or CDATA section the end is that of the markup itself, so the text on either
        // side of it is joined.
        const std::optional<std::size_t> end = ElementEnd(element, *tag, XmlTagCheck::AlreadyChecked);
        if (!end) break;
        at = *end;
    }
    return text;
}

// A bare CR would be read back as a line feed, hence the reference. Escaping ">" keeps "]]>",
// which XML forbids in character data, out of the result.
std::string EscapeXmlText(std::string_view utf8)
{
    std::string escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '\r':
                escaped += "&#13;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Tab and line feed become references because a reader turns the bare characters into spaces. An
// apostrophe is left alone, so the result must be put between double quotes. Passing single bytes
// to EscapeXmlText does not harm longer UTF-8 sequences, since it changes ASCII characters only.
std::string EscapeXmlAttribute(std::string_view utf8)
{
    std::string escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '"')
            escaped += "&quot;";
        else if (c == '\t')
            escaped += "&#9;";
        else if (c == '\n')
            escaped += "&#10;";
        else
            escaped += EscapeXmlText(std::string_view(&c, 1));
    }
    return escaped;
}
