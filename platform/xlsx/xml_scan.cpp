#include "platform/xlsx/xml_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Byte classes, looked up once per byte: the scanner runs over every byte of a sheet when it is
// opened.
enum ByteClass : std::uint8_t { NAME_BYTE = 1, NAME_START_BYTE = 2, SPACE_BYTE = 4 };

// A byte of an element's or an attribute's name as XML parsers take it: ASCII letters, digits,
// "_", ":", "-", "." and every byte of a character beyond ASCII; a name starts with none of
// digits, "-" and ".". Read more loosely, a name other readers refuse would let a sheet be read
// and saved here that they cannot open.
constexpr std::array<std::uint8_t, 256> BYTE_CLASSES = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int byte = 0; byte < 256; ++byte) {
        const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        const bool digit = byte >= '0' && byte <= '9';
        if (letter || digit || byte == '_' || byte == ':' || byte == '-' || byte == '.' || byte >= 0x80)
            classes[byte] |= NAME_BYTE;
        if ((classes[byte] & NAME_BYTE) && !digit && byte != '-' && byte != '.') classes[byte] |= NAME_START_BYTE;
        if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') classes[byte] |= SPACE_BYTE;
    }
    return classes;
}();

bool Is(char c, ByteClass byteClass)
{
    return (BYTE_CLASSES[static_cast<unsigned char>(c)] & byteClass) != 0;
}

bool IsSpace(char c)
{
    return Is(c, SPACE_BYTE);
}

// The offset just past the name that starts at `from`; `from` itself when no name starts there.
std::size_t NameEnd(std::string_view xml, std::size_t from)
{
    const char* data = xml.data();
    const std::size_t size = xml.size();
    if (from >= size || !Is(data[from], NAME_START_BYTE)) return from;
    std::size_t end = from + 1;
    while (end < size && Is(data[end], NAME_BYTE)) ++end;
    return end;
}

// The offset just past `terminator` after `from`, or npos.
std::size_t PastTerminator(std::string_view xml, std::size_t from, std::string_view terminator)
{
    const std::size_t found = xml.find(terminator, from);
    return found == std::string_view::npos ? found : found + terminator.size();
}

// The offset just past the ">" that ends a declaration, quotes respected, or npos. Sheets are
// mostly short tags, so this runs byte by byte rather than through repeated searches.
std::size_t StartTagEnd(std::string_view xml, std::size_t from)
{
    const char* data = xml.data();
    for (std::size_t at = from; at < xml.size(); ++at) {
        const char c = data[at];
        if (c == '>') return at + 1;
        if (c == '"' || c == '\'') {
            for (++at; at < xml.size() && data[at] != c; ++at) {}
            if (at == xml.size()) return std::string_view::npos;
        } else if (c == '<') {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// The offset just past the ">" that ends an element's tag whose name ends at `from`, or npos
// when the tag is not well-formed: attributes are name="value" or name='value', each after white
// space, no name twice, a value holds no "<", and an end tag holds nothing but white space after
// its name. A tag read more loosely would be read one way here and another way by whoever writes
// it back.
std::size_t ElementTagEnd(std::string_view xml, std::size_t from, bool closing)
{
    const char* data = xml.data();
    const std::size_t size = xml.size();
    std::size_t at = from;
    // Where the tag's attribute names so far begin and end: a cell has two or three, so the first
    // few are kept without allocating (and without initialising what is not used).
    constexpr std::size_t KEPT_NAMES = 8;
    std::size_t nameBegins[KEPT_NAMES];
    std::size_t nameEnds[KEPT_NAMES];
    std::vector<std::string_view> moreNames;
    std::size_t nameCount = 0;
    for (;;) {
        const std::size_t spaceBegin = at;
        while (at < size && IsSpace(data[at])) ++at;
        if (at >= size) return std::string_view::npos;
        if (data[at] == '>') return at + 1;
        if (data[at] == '/' && !closing) return at + 1 < size && data[at + 1] == '>' ? at + 2 : std::string_view::npos;
        if (closing || at == spaceBegin) return std::string_view::npos;  // an attribute needs space before it
        const std::size_t nameBegin = at;
        at = NameEnd(xml, nameBegin);
        if (at == nameBegin) return std::string_view::npos;
        const std::size_t length = at - nameBegin;
        for (std::size_t kept = 0; kept < std::min(nameCount, KEPT_NAMES); ++kept)
            if (nameEnds[kept] - nameBegins[kept] == length && data[nameBegins[kept]] == data[nameBegin] &&
                std::memcmp(data + nameBegins[kept], data + nameBegin, length) == 0)
                return std::string_view::npos;
        const std::string_view name(data + nameBegin, length);
        if (std::find(moreNames.begin(), moreNames.end(), name) != moreNames.end()) return std::string_view::npos;
        if (nameCount < KEPT_NAMES) {
            nameBegins[nameCount] = nameBegin;
            nameEnds[nameCount] = at;
        } else {
            moreNames.push_back(name);
        }
        ++nameCount;
        while (at < size && IsSpace(data[at])) ++at;
        if (at >= size || data[at] != '=') return std::string_view::npos;
        ++at;
        while (at < size && IsSpace(data[at])) ++at;
        if (at >= size || (data[at] != '"' && data[at] != '\'')) return std::string_view::npos;
        const char quote = data[at];
        for (++at; at < size && data[at] != quote; ++at)
            if (data[at] == '<') return std::string_view::npos;
        if (at >= size) return std::string_view::npos;
        ++at;
    }
}

}  // namespace

std::optional<XmlTag> NextXmlTag(std::string_view xml, std::size_t at, bool& malformed, XmlTagCheck check)
{
    malformed = false;
    // Text between the tags of a sheet is short: a few bytes are looked at before searching.
    std::size_t begin = at;
    for (const std::size_t near = std::min(at + 16, xml.size()); begin < near && xml[begin] != '<'; ++begin) {}
    if (begin == std::min(at + 16, xml.size())) begin = xml.find('<', begin);
    if (begin == std::string_view::npos) return std::nullopt;
    XmlTag tag{XmlTagKind::Other, begin, std::string_view::npos, {}};
    const char second = begin + 1 < xml.size() ? xml[begin + 1] : '\0';
    const std::string_view rest = second == '!' || second == '?' ? xml.substr(begin) : std::string_view{};
    if (rest.starts_with("<!--")) {
        tag.end = PastTerminator(xml, begin + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
        tag.end = PastTerminator(xml, begin + 9, "]]>");
    } else if (rest.starts_with("<?")) {
        // A processing instruction names its target, ended by a space or by "?>"; the XML
        // declaration may only open the document (after a byte-order mark at most).
        const std::size_t target = NameEnd(xml, begin + 2);
        const bool targetEnded = target < xml.size() && (IsSpace(xml[target]) || xml.substr(target, 2) == "?>");
        if (target == begin + 2 || !targetEnded) {
            malformed = true;
            return std::nullopt;
        }
        if (target - (begin + 2) == 3 && xml.substr(begin + 2, 3) == "xml" && begin != 0 &&
            xml.substr(0, begin) != "\xEF\xBB\xBF") {
            malformed = true;
            return std::nullopt;
        }
        tag.end = PastTerminator(xml, begin + 2, "?>");
    } else if (rest.starts_with("<!")) {
        tag.end = StartTagEnd(xml, begin + 2);  // a declaration without an internal subset
    } else {
        const bool closing = second == '/';
        const std::size_t nameBegin = begin + (closing ? 2 : 1);
        const std::size_t nameEnd = NameEnd(xml, nameBegin);
        tag.name = xml.substr(nameBegin, nameEnd - nameBegin);
        tag.end = check == XmlTagCheck::Full ? ElementTagEnd(xml, nameEnd, closing) : StartTagEnd(xml, nameEnd);
        if (tag.name.empty() || tag.end == std::string_view::npos) {
            malformed = true;
            return std::nullopt;
        }
        tag.kind = closing ? XmlTagKind::End : xml[tag.end - 2] == '/' ? XmlTagKind::Empty : XmlTagKind::Start;
    }
    if (tag.end == std::string_view::npos) {
        malformed = true;
        return std::nullopt;
    }
    return tag;
}

std::optional<std::size_t> ElementEnd(std::string_view xml, const XmlTag& start, XmlTagCheck check)
{
    if (start.kind == XmlTagKind::Empty || start.kind == XmlTagKind::Other) return start.end;
    std::size_t depth = 1;
    bool malformed = false;
    for (auto tag = NextXmlTag(xml, start.end, malformed, check); tag;
         tag = NextXmlTag(xml, tag->end, malformed, check)) {
        if (tag->kind == XmlTagKind::Start) ++depth;
        if (tag->kind == XmlTagKind::End && --depth == 0) return tag->end;
    }
    return std::nullopt;
}

std::optional<std::string_view> AttributeValue(std::string_view tag, std::string_view name)
{
    // One pass over the tag by byte class: past the element's name, then name="value" pairs.
    const char* data = tag.data();
    const std::size_t size = tag.size();
    std::size_t at = 1;
    while (at < size && Is(data[at], NAME_BYTE)) ++at;
    for (;;) {
        while (at < size && IsSpace(data[at])) ++at;
        if (at >= size || data[at] == '>' || data[at] == '/') return std::nullopt;
        const std::size_t nameBegin = at;
        while (at < size && data[at] != '=' && !IsSpace(data[at])) ++at;
        const std::string_view attributeName(data + nameBegin, at - nameBegin);
        while (at < size && IsSpace(data[at])) ++at;
        if (at >= size || data[at] != '=') return std::nullopt;
        ++at;
        while (at < size && IsSpace(data[at])) ++at;
        if (at >= size || (data[at] != '"' && data[at] != '\'')) return std::nullopt;
        const char* close = static_cast<const char*>(std::memchr(data + at + 1, data[at], size - at - 1));
        if (close == nullptr) return std::nullopt;
        const std::size_t valueBegin = at + 1;
        at = static_cast<std::size_t>(close - data) + 1;
        if (attributeName == name) return tag.substr(valueBegin, at - 1 - valueBegin);
    }
}

std::string OpenStartTag(std::string_view tag, std::initializer_list<std::string_view> without)
{
    const char* data = tag.data();
    const std::size_t size = tag.size();
    std::size_t at = 1;
    while (at < size && Is(data[at], NAME_BYTE)) ++at;
    std::string open(tag.substr(0, at));
    for (;;) {
        const std::size_t spaceBegin = at;
        while (at < size && IsSpace(data[at])) ++at;
        if (at >= size || data[at] == '>' || data[at] == '/') return open;
        const std::size_t nameBegin = at;
        while (at < size && data[at] != '=' && !IsSpace(data[at])) ++at;
        const std::string_view name(data + nameBegin, at - nameBegin);
        while (at < size && data[at] != '"' && data[at] != '\'') ++at;
        const char* close =
            at < size ? static_cast<const char*>(std::memchr(data + at + 1, data[at], size - at - 1)) : nullptr;
        if (close == nullptr) return open;
        at = static_cast<std::size_t>(close - data) + 1;
        if (std::find(without.begin(), without.end(), name) == without.end())
            open.append(tag.substr(spaceBegin, at - spaceBegin));
    }
}

XmlWalk::XmlWalk(std::size_t from, std::vector<std::string_view> open)
    : open_(std::move(open)), rootSeen_(!open_.empty()), next_(from)
{
}

std::optional<std::string> XmlWalk::Verdict() const
{
    if (error_) return error_;
    if (!rootSeen_) return std::string("bad XML (no document element)");
    if (!open_.empty()) return "bad XML (<" + std::string(open_.back()) + "> is not closed)";
    return std::nullopt;
}
