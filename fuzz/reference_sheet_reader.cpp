/*
 * Turns a package into small grids of cell values in one pass from archive to cells. The
 * relationship parts lead to the workbook, and the workbook to its worksheets and shared strings.
 * The shared strings are read once, before the sheets, because cells refer to them by index. Each
 * part is copied whole into memory, parsed, and walked as a tree. Failures travel up as results: a
 * part that cannot be used ends in NotCompared, numbering that breaks the order in RowsDamaged,
 * and the first one met ends the whole read.
 */
#include "fuzz/reference_sheet_reader.h"

#include <zip.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/xlsx/shared_strings.h"
#include "platform/xlsx/xlsx_cell.h"
#include "platform/xlsx/xlsx_xml.h"

namespace {

struct ZipCloser {
    // Discarding closes the archive without writing anything back, so reading never alters the
    // workbook under test.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::optional<std::string> ReadEntry(zip_t* archive, const std::string& name)
{
    zip_stat_t stat;
    // The size must be known and at most 64 MiB before anything is allocated, since the buffer
    // below is sized from what the archive claims.
    if (zip_stat(archive, name.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size > (64u << 20))
        return std::nullopt;
    const std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive, name.c_str(), 0));
    if (!file) return std::nullopt;
    std::string bytes(stat.size, '\0');
    // A short read and the -1 of a failed read both differ from the expected size, so a partly
    // read entry is never returned.
    if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) return std::nullopt;
    return bytes;
}

// Parsed with line ends folded and CDATA kept, references left as they are (Resolved reads them).
bool Parse(pugi::xml_document& document, const std::string& bytes)
{
    // Whitespace-only text must be kept, or a cell holding only blanks would read as empty. Line
    // ends are folded here, before references are resolved, so a carriage return written as &#13;
    // survives. Comments and processing instructions become nodes, which TextOf passes over.
    constexpr unsigned options =
        (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;
    return document.load_buffer(bytes.data(), bytes.size(), options);
}

// Expects a code already checked to be an XML character, at most 0x10FFFF. The lead byte takes the
// top bits and each following byte six more: 0x20AC has tail 2, giving 0xE0 | 2 = E2, then 82,
// then AC.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
        return;
    }
    static constexpr unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
    const int tail = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    out += static_cast<char>(lead[tail] | (code >> (6 * tail)));
    for (int shift = 6 * (tail - 1); shift >= 0; shift -= 6) out += static_cast<char>(0x80 | ((code >> shift) & 0x3F));
}

// Text with its references read: the named five and numeric ones of XML characters; anything else
// stays as written.
std::string Resolved(std::string_view raw)
{
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    std::size_t at = 0;
    while (at < raw.size()) {
        // An ampersand with no semicolon anywhere after it is ordinary text and is copied like any
        // other character.
        const std::size_t end = raw[at] == '&' ? raw.find(';', at) : std::string_view::npos;
        if (end == std::string_view::npos) {
            out += raw[at++];
            continue;
        }
        const std::string_view name = raw.substr(at + 1, end - at - 1);
        bool read = false;
        for (const auto& [entity, character] : named)
            if (name == entity) out += character, read = true;
        if (!read && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            // Only a lower-case x marks hexadecimal. In "&#X41;" the digits would be "X41", which
            // fails to parse as decimal, so the reference stays as written.
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [stop, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // Shuts out zero, most control characters, the surrogates, and FFFE and FFFF. A number
            // that fails to parse or overflows leaves code at 0, which is refused here too.
            const bool isChar = code == 9 || code == 10 || code == 13 || (code >= 0x20 && code < 0xD800) ||
                                (code >= 0xE000 && code < 0xFFFE) || (code >= 0x10000 && code <= 0x10FFFF);
            if (!digits.empty() && error == std::errc{} && stop == digits.data() + digits.size() && isChar) {
                AppendUtf8(out, code);
                read = true;
            }
        }
        if (!read) {
            // Only the ampersand is copied and scanning resumes right after it, so a reference
            // inside the rejected span is still found: "&x&amp;" gives "&x&".
            out += raw[at++];
            continue;
        }
        // Output is never scanned again, so "&amp;lt;" yields the text "&lt;" and not "<".
        at = end + 1;
    }
    return out;
}

std::string AttributeOf(pugi::xml_node node, const char* name)
{
    return Resolved(node.attribute(name).value());
}

// The character data directly inside `node`.
std::string TextOf(pugi::xml_node node)
{
    std::string text;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata) text += Resolved(child.value());
        // CDATA holds no references, so "&amp;" inside it stays five characters.
        if (child.type() == pugi::node_cdata) text += child.value();
    }
    return text;
}

// Joins plain text and the text of formatted runs in document order; other children, such as
// phonetic runs, add nothing. Decoding comes last, on the joined text rather than run by run.
Text ItemText(pugi::xml_node item)
{
    std::string text;
    for (pugi::xml_node child : item.children()) {
        if (std::strcmp(child.name(), "t") == 0) text += TextOf(child);
        if (std::strcmp(child.name(), "r") == 0) text += TextOf(child.child("t"));
    }
    return DecodeStoredString(text);
}

CellValue ValueOf(pugi::xml_node cell, const std::vector<Text>& strings)
{
    const std::string type = AttributeOf(cell, "t");
    if (type == "inlineStr") return cell.child("is") ? TextCell(ItemText(cell.child("is"))) : EmptyCell();
    const pugi::xml_node value = cell.child("v");
    if (!value) return EmptyCell();
    const std::string stored = TextOf(value);
    // Shared strings are looked up below in this reader's own table, so the engine's conversion is
    // handed an empty one.
    if (type != "s") return StoredCellValue(type, stored, SharedStrings{});
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), index);
    // With three strings, index 2 is the last that gives text; 3, an overflowing number or one
    // that does not start with a digit gives an empty cell.
    return error == std::errc{} && index < strings.size() ? TextCell(strings[index]) : EmptyCell();
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The grid of one sheet; RowsDamaged when its numbering cannot be read.
std::variant<SheetGrid, NotCompared, RowsDamaged> GridOf(const pugi::xml_document& sheet,
                                                         const std::vector<Text>& strings)
{
    const pugi::xml_node data = sheet.document_element().child("sheetData");
    if (std::strcmp(sheet.document_element().name(), "worksheet") != 0 || !data) return NotCompared{};
    SheetGrid grid;
    std::int64_t rowNumber = 0;
    for (pugi::xml_node row : data.children("row")) {
        // A row without a number follows the one before it. After r="3" an unnumbered row is 4,
        // and a further r="4" is then a repeat and counts as damage.
        std::int64_t number = rowNumber + 1;
        if (row.attribute("r")) {
            const std::string r = AttributeOf(row, "r");
            // Eight digits at most keeps std::stoll from throwing on overflow; the range itself is
            // checked below.
            if (!AllDigits(r) || r.size() > 8) return RowsDamaged{};
            number = std::stoll(r);
        }
        if (number <= rowNumber || number < 1 || number > MAX_ROW) return RowsDamaged{};
        rowNumber = number;
        std::int32_t columnNumber = 0;
        for (pugi::xml_node cell : row.children("c")) {
            std::int32_t column = columnNumber + 1;
            if (cell.attribute("r")) {
                const std::optional<CellPosition> position = ParseCellReference(AttributeOf(cell, "r"));
                // A cell's reference must name the row that holds it, whether that row's number
                // was written or counted.
                if (!position || position->row != number) return RowsDamaged{};
                column = position->column;
            }
            if (column <= columnNumber || column > MAX_COLUMN) return RowsDamaged{};
            columnNumber = column;
            // Cells outside the grid are not stored, but their numbering has been checked by now,
            // so damage anywhere in the sheet is reported.
            if (number <= GRID_ROWS && column <= GRID_COLUMNS) grid[number - 1][column - 1] = ValueOf(cell, strings);
        }
    }
    return grid;
}

// Whether the part declares an 8-bit encoding, which pugixml would read as UTF-8.
bool DeclaresEightBitEncoding(const std::string& bytes)
{
    if (!bytes.starts_with("<?xml")) return false;
    const std::string declaration = bytes.substr(0, bytes.find("?>"));
    const std::size_t encoding = declaration.find("encoding");
    if (encoding == std::string::npos) return false;
    const std::size_t quote = declaration.find_first_of("\"'", encoding);
    // UTF-8 and UTF-16 both pass by their first three letters. Any other name, even "Utf-8" in
    // mixed case, counts as 8-bit and leaves the workbook uncompared.
    return quote != std::string::npos && declaration.compare(quote + 1, 3, "UTF") != 0 &&
           declaration.compare(quote + 1, 3, "utf") != 0;
}

// The parts of the package's worksheets in the workbook's order, and of its shared strings.
struct Parts {
    std::vector<std::string> sheets;
    // Empty when the workbook has no shared strings relationship, in which case no table is
    // loaded.
    std::string sharedStrings;
};

std::optional<Parts> FindParts(zip_t* archive)
{
    const auto load = [&](pugi::xml_document& document, const std::string& name) {
        const std::optional<std::string> bytes = ReadEntry(archive, name);
        return bytes && Parse(document, *bytes);
    };
    pugi::xml_document packageRelationships, workbook, relationships;
    if (!load(packageRelationships, "_rels/.rels")) return std::nullopt;
    std::string workbookPart;
    for (pugi::xml_node relationship : packageRelationships.document_element().children("Relationship"))
        if (RelationshipKind(relationship.attribute("Type").value()) == "officeDocument")
            workbookPart = ResolvePartName("", relationship.attribute("Target").value());
    if (workbookPart.empty() || !load(workbook, workbookPart) ||
        !load(relationships, RelationshipsPartOf(workbookPart)))
        return std::nullopt;
    // Relationships that repeat an id name no part for sure: such a package is not this reader's.
    std::set<std::string> ids;
    // Must run before the sheets are matched: a repeated id could add two parts for one sheet and
    // shift every later sheet's position. Two relationships without an id also count as a repeat,
    // both reading as empty.
    for (pugi::xml_node relationship : relationships.document_element().children("Relationship"))
        if (!ids.insert(relationship.attribute("Id").value()).second) return std::nullopt;
    Parts parts;
    for (pugi::xml_node relationship : relationships.document_element().children("Relationship"))
        if (RelationshipKind(relationship.attribute("Type").value()) == "sharedStrings")
            parts.sharedStrings = ResolvePartName(workbookPart, relationship.attribute("Target").value());
    for (pugi::xml_node sheet : workbook.document_element().child("sheets").children("sheet")) {
        for (pugi::xml_attribute attribute : sheet.attributes()) {
            // The namespace prefix is the document's choice, so only the ending is compared; the
            // colon keeps "sheetId" from matching.
            if (!std::string_view(attribute.name()).ends_with(":id")) continue;
            for (pugi::xml_node relationship : relationships.document_element().children("Relationship"))
                if (std::string_view(relationship.attribute("Id").value()) == attribute.value() &&
                    RelationshipKind(relationship.attribute("Type").value()) == "worksheet")
                    parts.sheets.push_back(ResolvePartName(workbookPart, relationship.attribute("Target").value()));
        }
    }
    return parts;
}

}  // namespace

std::variant<std::vector<SheetGrid>, NotCompared, RowsDamaged> ReadReferenceGrids(const std::filesystem::path& path,
                                                                                  std::size_t sheets)
{
    int error = 0;
    const Archive archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!archive) return NotCompared{};
    const std::optional<Parts> parts = FindParts(archive.get());
    if (!parts) return NotCompared{};
    std::vector<Text> strings;
    if (!parts->sharedStrings.empty()) {
        const std::optional<std::string> bytes = ReadEntry(archive.get(), parts->sharedStrings);
        pugi::xml_document table;
        if (!bytes || DeclaresEightBitEncoding(*bytes) || !Parse(table, *bytes)) return NotCompared{};
        for (pugi::xml_node item : table.document_element().children("si")) strings.push_back(ItemText(item));
    }
    std::vector<SheetGrid> grids;
    // A workbook with fewer worksheets than asked for gives fewer grids, which is not a failure.
    for (std::size_t index = 0; index < std::min(sheets, parts->sheets.size()); ++index) {
        const std::optional<std::string> bytes = ReadEntry(archive.get(), parts->sheets[index]);
        pugi::xml_document sheet;
        if (!bytes || DeclaresEightBitEncoding(*bytes) || !Parse(sheet, *bytes)) return NotCompared{};
        auto grid = GridOf(sheet, strings);
        if (!std::holds_alternative<SheetGrid>(grid)) {
            if (std::holds_alternative<RowsDamaged>(grid)) return RowsDamaged{};
            return NotCompared{};
        }
        grids.push_back(std::get<SheetGrid>(grid));
    }
    return grids;
}
