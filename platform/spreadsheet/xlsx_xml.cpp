/*
 * Turns workbook XML into values and back: it parses and saves trees, converts cell references,
 * and works out the part names that relationships point to. Stored strings write characters that
 * XML cannot carry as _xHHHH_ escapes; EscapeAt recognises these for both DecodeStoredString and
 * EncodeStoredString, so the two agree on what an escape is. The functions keep no state between
 * calls.
 */
#include "platform/spreadsheet/xlsx_xml.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Keeps comments, declarations and whitespace-only text as nodes, so that saving a parsed tree
// does not drop them.
constexpr unsigned PARSE_OPTIONS = pugi::parse_full | pugi::parse_ws_pcdata;

struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "_xHHHH_" at `at`, as the unit it stands for.
std::optional<char16_t> EscapeAt(std::string_view text, std::size_t at)
{
    // `at` must not exceed the text's size, or the unsigned subtraction wraps.
    if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
    // All four digits are checked first, because from_chars would accept "00G0" as 0 by stopping
    // at the G.
    for (std::size_t i = at + 2; i < at + 6; ++i)
        if (!IsHexDigit(text[i])) return std::nullopt;
    unsigned unit = 0;
    std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
    return static_cast<char16_t>(unit);
}

void AppendEscape(std::string& out, char16_t unit)
{
    // Four digits and the terminating zero; a 16-bit unit never needs more.
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit));
    out += "_x";
    out += hex;
    out += '_';
}

}  // namespace

WorkbookStatus ParseXml(pugi::xml_document& document, std::string_view xml, const char* rootName)
{
    // load_buffer works on its own copy, so `xml` need not outlive the document.
    const pugi::xml_parse_result result =
        document.load_buffer(xml.data(), xml.size(), PARSE_OPTIONS, pugi::encoding_auto);
    if (!result)
        return WorkbookError{WorkbookErrorKind::Unreadable,
                             Utf8ToText(std::string("bad XML (") + result.description() + ")")};
    // A document without a root element yields an empty name and is refused here as well.
    if (std::strcmp(document.document_element().name(), rootName) != 0)
        return WorkbookError{WorkbookErrorKind::Unreadable,
                             Utf8ToText(std::string("its root element is not <") + rootName + ">")};
    return {};
}

std::string SerializeXml(const pugi::xml_document& document)
{
    StringWriter writer;
    // Raw format adds no indentation, which would otherwise become part of the content. The flag
    // only stops pugixml from adding a declaration; one already in the tree is still written.
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.bytes);
}

std::optional<CellPosition> ParseCellReference(std::string_view reference)
{
    CellPosition position;
    std::size_t at = 0;
    // Letters are base-26 digits from 1 to 26: "AB" gives 1 * 26 + 2 = 28. A fourth letter is left
    // for from_chars, which rejects it.
    for (; at < reference.size() && at < 3 && reference[at] >= 'A' && reference[at] <= 'Z'; ++at)
        position.column = position.column * 26 + (reference[at] - 'A' + 1);
    if (at == 0) return std::nullopt;
    const char* end = reference.data() + reference.size();
    const auto [rest, failure] = std::from_chars(reference.data() + at, end, position.row);
    // The row must use up the rest, so "A1B" fails; "A-1" parses but falls to the range check.
    if (failure != std::errc{} || rest != end) return std::nullopt;
    if (position.row < 1 || position.row > MAX_ROW || position.column > MAX_COLUMN) return std::nullopt;
    return position;
}

std::string CellReference(std::int32_t row, std::int32_t column)
{
    std::string letters;
    // There is no zero digit, hence the - 1: 28 gives B, then 27 / 26 = 1 gives A, so "AB"; 26
    // gives just Z.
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
            // Plain bytes are collected and decoded as a run, so multi-byte characters stay whole
            // and land before the escaped unit.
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
    const std::string utf8 = TextToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        // Only the underscore is escaped: "_x000D_" becomes "_x005F_x000D_", which decodes to the
        // underscore followed by plain "x000D_".
        if (EscapeAt(utf8, at))
            AppendEscape(out, u'_');  // a literal "_xHHHH_" keeps its meaning
        else if (byte < 0x20 && byte != '\t' && byte != '\n')
            AppendEscape(out, static_cast<char16_t>(byte));
        else
            out += utf8[at];
    }
    return out;
}

// Joins the item's own text and that of its formatted runs in document order; other children, such
// as phonetic runs, add nothing.
Text StringItemText(pugi::xml_node item)
{
    std::string utf8;
    for (pugi::xml_node child : item.children()) {
        if (std::strcmp(child.name(), "t") == 0)
            utf8 += child.text().get();
        else if (std::strcmp(child.name(), "r") == 0)
            utf8 += child.child("t").text().get();
    }
    return DecodeStoredString(utf8);
}

// The part after the last slash, so "a/b/worksheet" gives "worksheet". The view points into
// `type`.
std::string_view RelationshipKind(std::string_view type)
{
    const std::size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// A target with a leading slash starts at the package root, any other in the source part's folder:
// "../drawings/d.xml" from "xl/worksheets/s.xml" gives "xl/drawings/d.xml".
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
            // A ".." above the root is ignored.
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
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty name gives "_rels/.rels", the
    // package's own relationships.
    const std::size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}
