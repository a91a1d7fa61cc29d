#include "platform/xlsx/xlsx_xml.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/xlsx/xml_encoding.h"

namespace {

constexpr unsigned PARSE_OPTIONS = pugi::parse_full | pugi::parse_ws_pcdata;

// pugixml writes a carriage return in attribute values as "&#13;" but raw in text, where the next
// reader's line-end handling would turn it into a line feed. After ParseXml a CR can stand only in
// text and attribute values, so every raw CR that reaches the writer is text's and is written as a
// reference.
struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, std::size_t size) override
    {
        std::string_view chunk(static_cast<const char*>(data), size);
        for (std::size_t cr = chunk.find('\r'); cr != std::string_view::npos; cr = chunk.find('\r')) {
            bytes.append(chunk.substr(0, cr));
            bytes += "&#13;";
            chunk.remove_prefix(cr + 1);
        }
        bytes.append(chunk);
    }
};

// The parser folds line ends in comments and CDATA but keeps them raw in processing instructions
// and the document type; fold them there too, as any reader of the file sees them, so that
// nothing but text and attribute values holds a CR.
struct LineEndFolder : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override
    {
        if (node.type() != pugi::node_pi && node.type() != pugi::node_doctype) return true;
        std::string value = node.value();
        for (std::size_t cr = value.find('\r'); cr != std::string::npos; cr = value.find('\r', cr)) {
            if (cr + 1 < value.size() && value[cr + 1] == '\n')
                value.erase(cr, 1);
            else
                value[cr] = '\n';
        }
        node.set_value(value.c_str());
        return true;
    }
};

// The parser takes an element with the same attribute twice, which XML does not allow; whoever
// reads it then sees the first and a writer may change one and keep the other.
struct RepeatedAttributeFinder : pugi::xml_tree_walker {
    bool found = false;
    bool for_each(pugi::xml_node& node) override
    {
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute && !found;
             attribute = attribute.next_attribute())
            for (pugi::xml_attribute later = attribute.next_attribute(); later && !found;
                 later = later.next_attribute())
                found = std::strcmp(attribute.name(), later.name()) == 0;
        return !found;
    }
};

bool IsHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// "_xHHHH_" at `at`, as the unit it stands for.
template <typename Char>
std::optional<char16_t> EscapeAt(std::basic_string_view<Char> text, std::size_t at)
{
    if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!IsHexDigit(text[i])) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(DigitValue(text[i], 16));
    }
    return static_cast<char16_t>(unit);
}

void AppendEscape(Text& out, char16_t unit)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit));
    out += u"_x";
    out.append(hex, hex + 4);
    out += u'_';
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whether XML 1.0 can carry the unit at `at`: not a C0 control other than tab, line feed and
// carriage return, not U+FFFE or U+FFFF, and a surrogate only as half of a pair.
bool IsXmlCharacterAt(TextView text, std::size_t at)
{
    const char16_t unit = text[at];
    if (unit < 0x20) return unit == u'\t' || unit == u'\n' || unit == u'\r';
    if (unit == 0xFFFE || unit == 0xFFFF) return false;
    if (IsHighSurrogate(unit)) return at + 1 < text.size() && IsLowSurrogate(text[at + 1]);
    if (IsLowSurrogate(unit)) return at > 0 && IsHighSurrogate(text[at - 1]);
    return true;
}

}  // namespace

WorkbookStatus ParseXml(pugi::xml_document& document, std::string_view xml, const char* rootName)
{
    pugi::xml_encoding encoding = pugi::encoding_auto;
    std::string converted;
    if (const std::string declared = DeclaredEightBitEncoding(xml); !declared.empty()) {
        std::optional<std::string> utf8 = ConvertToUtf8(xml, declared);
        if (!utf8)
            return WorkbookError{WorkbookErrorKind::Unreadable,
                                 Utf8ToText("its text cannot be read in the encoding " + declared + " it declares")};
        converted = std::move(*utf8);
        xml = converted;
        encoding = pugi::encoding_utf8;
    }
    const pugi::xml_parse_result result = document.load_buffer(xml.data(), xml.size(), PARSE_OPTIONS, encoding);
    if (!result)
        return WorkbookError{WorkbookErrorKind::Unreadable,
                             Utf8ToText(std::string("bad XML (") + result.description() + ")")};
    if (std::strcmp(document.document_element().name(), rootName) != 0)
        return WorkbookError{WorkbookErrorKind::Unreadable,
                             Utf8ToText(std::string("its root element is not <") + rootName + ">")};
    RepeatedAttributeFinder repeated;
    document.traverse(repeated);
    if (repeated.found)
        return WorkbookError{WorkbookErrorKind::Unreadable, u"bad XML (an element holds the same attribute twice)"};
    if (xml.find('\r') != std::string_view::npos) {
        LineEndFolder folder;
        document.traverse(folder);
    }
    // Whatever the part's bytes were, the document is held, and written, as UTF-8.
    if (const pugi::xml_node declaration = document.first_child(); declaration.type() == pugi::node_declaration)
        if (pugi::xml_attribute declared = declaration.attribute("encoding")) declared.set_value("UTF-8");
    return {};
}

std::string SerializeXml(const pugi::xml_document& document)
{
    StringWriter writer;
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.bytes);
}

std::optional<CellPosition> ParseCellReference(std::string_view reference)
{
    CellPosition position;
    std::size_t at = 0;
    for (; at < reference.size() && at < 3 && reference[at] >= 'A' && reference[at] <= 'Z'; ++at)
        position.column = position.column * 26 + (reference[at] - 'A' + 1);
    if (at == 0 || at == reference.size()) return std::nullopt;
    // Digits only, read here: every cell's reference is read when a sheet is opened.
    for (; at < reference.size(); ++at) {
        if (reference[at] < '0' || reference[at] > '9') return std::nullopt;
        position.row = position.row * 10 + (reference[at] - '0');
        if (position.row > MAX_ROW) return std::nullopt;
    }
    if (position.row < 1 || position.column > MAX_COLUMN) return std::nullopt;
    return position;
}

std::string CellReference(std::int32_t row, std::int32_t column)
{
    std::string letters;
    for (std::int32_t rest = column; rest > 0; rest = (rest - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % 26));
    return letters + std::to_string(row);
}

Text DecodeStoredString(std::string_view utf8)
{
    if (utf8.find("_x") == std::string_view::npos) return Utf8ToText(utf8);
    std::string plain;
    Text text;
    for (std::size_t at = 0; at < utf8.size();) {
        if (const auto unit = EscapeAt(utf8, at)) {
            text += Utf8ToText(plain);
            plain.clear();
            text += *unit;
            at += 7;
        } else {
            plain += utf8[at++];
        }
    }
    return text + Utf8ToText(plain);
}

std::string EncodeStoredString(TextView text)
{
    Text escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (EscapeAt(text, at))
            AppendEscape(escaped, u'_');  // a literal "_xHHHH_" keeps its meaning
        else if (!IsXmlCharacterAt(text, at))
            AppendEscape(escaped, text[at]);
        else
            escaped += text[at];
    }
    return TextToUtf8(escaped);
}

std::string_view RelationshipKind(std::string_view type)
{
    const std::size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

std::string ResolvePartName(std::string_view sourcePart, std::string_view target)
{
    std::string joined;
    if (!target.empty() && target.front() == '/') {
        joined = target.substr(1);
    } else {
        const std::size_t slash = sourcePart.rfind('/');
        joined =
            std::string(slash == std::string_view::npos ? "" : sourcePart.substr(0, slash + 1)) + std::string(target);
    }
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= joined.size()) {
        const std::size_t end = std::min(joined.find('/', start), joined.size());
        const std::string segment = joined.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string part;
    for (const std::string& segment : segments) part += (part.empty() ? "" : "/") + segment;
    return part;
}

std::string RelationshipsPartOf(std::string_view part)
{
    const std::size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}
