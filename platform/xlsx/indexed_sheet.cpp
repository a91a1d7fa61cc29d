#include "platform/xlsx/indexed_sheet.h"

#include <algorithm>
#include <charconv>
#include <future>

#include "platform/xlsx/xlsx_cell.h"
#include "platform/xlsx/xlsx_xml.h"
#include "platform/xlsx/xml_encoding.h"
#include "platform/xlsx/xml_scan.h"

namespace {

WorkbookError UnwritableRow(std::int32_t row)
{
    return {WorkbookErrorKind::Unreadable,
            Utf8ToText("Row " + std::to_string(row) + " of the worksheet is damaged, so no cell of it is written")};
}

std::string_view Slice(std::string_view bytes, std::size_t begin, std::size_t end)
{
    return bytes.substr(begin, end - begin);
}

std::string_view TagText(std::string_view bytes, const XmlTag& tag)
{
    return Slice(bytes, tag.begin, tag.end);
}

// `bytes` converted from the 8-bit encoding their declaration names to UTF-8, under a declaration
// that says UTF-8; the bytes as they are when they declare no such encoding.
std::optional<PartBytes> AsUtf8(PartBytes bytes)
{
    const std::string declared = DeclaredEightBitEncoding(bytes);
    if (declared.empty()) return bytes;
    const std::optional<std::string> converted = ConvertToUtf8(bytes, declared);
    if (!converted) return std::nullopt;
    PartBytes utf8(converted->data(), converted->size());
    const std::size_t declarationEnd = utf8.find("?>");
    const std::size_t name = utf8.find(declared, utf8.find("encoding"));
    if (declarationEnd == PartBytes::npos || name == PartBytes::npos || name > declarationEnd) return std::nullopt;
    utf8.replace(name, declared.size(), "UTF-8");
    return utf8;
}

std::optional<CellPosition> CellPositionOf(std::string_view startTag)
{
    // Nearly every cell names its reference first: that one is read without a search.
    constexpr std::string_view referenceFirst = "<c r=\"";
    if (startTag.starts_with(referenceFirst)) {
        std::size_t end = referenceFirst.size();
        while (end < startTag.size() && startTag[end] != '"') ++end;
        if (end < startTag.size())
            return ParseCellReference(startTag.substr(referenceFirst.size(), end - referenceFirst.size()));
    }
    const std::optional<std::string_view> reference = AttributeValue(startTag, "r");
    return reference ? ParseCellReference(*reference) : std::nullopt;
}

std::int32_t ColumnOf(pugi::xml_node cell)
{
    const auto position = ParseCellReference(cell.attribute("r").value());
    return position ? position->column : 0;
}

// The text of the cell whose start tag ends at `from` in `bytes`, and where the cell ends, when the
// cell is in the form nearly every cell has: "<v>", text without markup, "</v></c>".
std::optional<std::pair<std::string_view, std::size_t>> PlainCellText(std::string_view bytes, std::size_t from)
{
    constexpr std::string_view open = "<v>", close = "</v></c>";
    if (bytes.substr(from, open.size()) != open) return std::nullopt;
    // The text is a few bytes: looked at one by one rather than through a search.
    std::size_t textEnd = from + open.size();
    while (textEnd < bytes.size() && bytes[textEnd] != '<') ++textEnd;
    if (bytes.substr(textEnd, close.size()) != close) return std::nullopt;
    return std::pair(Slice(bytes, from + open.size(), textEnd), textEnd + close.size());
}

// The value held by the bytes of one cell: its <v> read directly when it is plain text, anything
// else (inline strings, CDATA, references the direct reading leaves to the parser) parsed.
CellValue CellBytesValue(std::string_view element, std::string_view startTag, const SharedStrings& sharedStrings)
{
    const std::string_view type = AttributeValue(startTag, "t").value_or("");
    if (type != "inlineStr" && type.find('&') == std::string_view::npos) {
        bool malformed = false;
        std::optional<std::string_view> stored;
        bool plain = true;
        if (const auto text = PlainCellText(element, startTag.size()); text && text->second == element.size())
            stored = text->first;
        for (auto tag = stored ? std::nullopt
                               : NextXmlTag(element, startTag.size(), malformed, XmlTagCheck::AlreadyChecked);
             tag && tag->kind != XmlTagKind::End;) {
            const std::optional<std::size_t> end = ElementEnd(element, *tag, XmlTagCheck::AlreadyChecked);
            if (!end) break;
            if (tag->kind != XmlTagKind::Other && tag->name == "v") {
                stored = tag->kind == XmlTagKind::Empty ? std::string_view{}
                                                        : Slice(element, tag->end, element.rfind('<', *end - 1));
                plain = stored->find('<') == std::string_view::npos;
                break;
            }
            tag = NextXmlTag(element, *end, malformed, XmlTagCheck::AlreadyChecked);
        }
        if (!stored && plain) return EmptyCell();
        if (plain && !NeedsUnescaping(*stored)) return StoredCellValue(type, *stored, sharedStrings);
        if (plain)
            if (const std::optional<std::string> text = UnescapeXmlText(*stored))
                return StoredCellValue(type, *text, sharedStrings);
    }
    pugi::xml_document document;
    if (!ParseXml(document, element, "c").Ok()) return EmptyCell();
    return CellNodeValue(document.document_element(), sharedStrings);
}

// The columns of a row's first and last cell; 0, 0 when it has none.
std::pair<std::int32_t, std::int32_t> CellColumns(pugi::xml_node row)
{
    const pugi::xml_node first = row.child("c");
    pugi::xml_node last = first;
    for (pugi::xml_node cell = first; cell; cell = cell.next_sibling("c")) last = cell;
    return {first ? ColumnOf(first) : 0, last ? ColumnOf(last) : 0};
}

pugi::xml_node CellNodeIn(pugi::xml_node row, std::int32_t column)
{
    for (pugi::xml_node cell : row.children("c")) {
        const std::int32_t at = ColumnOf(cell);
        if (at == column) return cell;
        if (at > column) break;
    }
    return {};
}

std::size_t Shifted(std::size_t offset, std::int64_t delta)
{
    return static_cast<std::size_t>(static_cast<std::int64_t>(offset) + delta);
}

// Sheets from this size are indexed in two halves at once.
constexpr std::size_t PARALLEL_INDEX_BYTES = std::size_t{1} << 20;

// The offset of the first "<row" start tag at or after `from`, or npos.
std::size_t RowTagAfter(std::string_view bytes, std::size_t from)
{
    for (std::size_t at = bytes.find("<row", from); at != std::string_view::npos; at = bytes.find("<row", at + 4)) {
        const char next = at + 4 < bytes.size() ? bytes[at + 4] : '\0';
        if (next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n') return at;
    }
    return std::string_view::npos;
}

}  // namespace

// Reads the tags of a sheet into its layout and its row index; `simple` goes false at the first
// row or cell the index does not take (the tree reads such a part, or says why it cannot).
struct IndexedSheet::Indexer {
    explicit Indexer(std::string_view sheet) : bytes(sheet) {}

    std::string_view bytes;
    LargeVector<RowSpan> rows;
    Layout layout;
    std::optional<std::pair<std::size_t, std::size_t>> emptyData, cols;
    bool simple = true;
    bool isWorksheet = false;
    bool inData = false, dataSeen = false;
    bool inRow = false;
    bool layoutAfter = false;  // a <dimension> or <cols> after <sheetData> began
    std::int32_t previousColumn = 0;

    // Takes one tag in; past a cell of the usual form, the offset just past that cell (0 else).
    std::size_t operator()(const XmlTag& tag, std::size_t depth);
    // Walks the whole sheet, a long one in two halves at once (the second by `helper`); why it is
    // malformed, or nothing.
    std::optional<std::string> Walk(HelperThread& helper);
};

std::size_t IndexedSheet::Indexer::operator()(const XmlTag& tag, std::size_t depth)
{
    if (tag.kind == XmlTagKind::Other || !simple) return 0;
    const bool opens = tag.kind != XmlTagKind::End;
    const bool closes = tag.kind != XmlTagKind::Start;
    if (depth == 1) {
        isWorksheet = tag.name == "worksheet";
    } else if (depth == 2) {
        if ((tag.name == "dimension" || tag.name == "cols") && dataSeen) layoutAfter = true;
        if (tag.name == "dimension" && !layout.dimension) {
            if (opens) layout.dimension.emplace(tag.begin, tag.end);
        } else if (tag.name == "dimension" && tag.kind == XmlTagKind::End && layout.dimension->second < tag.end) {
            layout.dimension->second = tag.end;
        } else if (tag.name == "cols" && !cols) {
            if (opens) cols.emplace(tag.begin, tag.end);
        } else if (tag.name == "cols" && tag.kind == XmlTagKind::End) {
            cols->second = tag.end;
        } else if (tag.name == "sheetData" && (!dataSeen || inData)) {
            if (tag.kind == XmlTagKind::Empty) emptyData.emplace(tag.begin, tag.end);
            if (tag.kind == XmlTagKind::Start) layout.contentBegin = tag.end;
            if (tag.kind == XmlTagKind::End) layout.contentEnd = tag.begin;
            inData = tag.kind == XmlTagKind::Start;
            dataSeen = true;
        }
    } else if (depth == 3 && inData && tag.name == "row") {
        if (opens) {
            std::int32_t number = 0;
            const std::string_view r = AttributeValue(TagText(bytes, tag), "r").value_or("");
            const auto parsed = std::from_chars(r.data(), r.data() + r.size(), number);
            if (r.empty() || parsed.ec != std::errc{} || parsed.ptr != r.data() + r.size() || number > MAX_ROW ||
                (rows.empty() ? number < 1 : number <= rows.back().number)) {
                simple = false;
                return 0;
            }
            rows.push_back({number, static_cast<std::uint32_t>(tag.begin), 0, 0, 0});
            previousColumn = 0;
        }
        inRow = !closes;
        if (closes) rows.back().end = static_cast<std::uint32_t>(tag.end);
    } else if (depth == 4 && inRow && opens && tag.name == "c") {
        const std::optional<CellPosition> position = CellPositionOf(TagText(bytes, tag));
        if (!position || position->row != rows.back().number || position->column <= previousColumn) {
            simple = false;
            return 0;
        }
        if (previousColumn == 0) rows.back().firstColumn = static_cast<std::uint16_t>(position->column);
        rows.back().lastColumn = static_cast<std::uint16_t>(position->column);
        previousColumn = position->column;
        // Nearly every cell is "<v>", text, "</v></c>": such a cell is taken whole.
        if (tag.kind == XmlTagKind::Start)
            if (const auto plain = PlainCellText(bytes, tag.end)) return plain->second;
    }
    return 0;
}

std::optional<std::string> IndexedSheet::Indexer::Walk(HelperThread& helper)
{
    XmlWalk walk;
    const std::size_t split =
        bytes.size() >= PARALLEL_INDEX_BYTES ? RowTagAfter(bytes, bytes.size() / 2) : std::string_view::npos;
    if (split != std::string_view::npos) {
        // The second half is walked beside the first as if it began inside <sheetData>, and is
        // taken when the first half arrives at the split there, between rows; else the first walk
        // goes on alone.
        auto secondHalf = helper.Run([sheet = bytes, split] {
            std::pair<Indexer, XmlWalk> half{Indexer{sheet}, XmlWalk(split, {"worksheet", "sheetData"})};
            half.first.isWorksheet = half.first.inData = half.first.dataSeen = true;
            half.second.Walk(sheet, half.first);
            return half;
        });
        const WaitAtExit secondHalfRead{secondHalf};
        walk.Walk(bytes, *this, split);
        auto [second, secondWalk] = secondHalf.get();
        const std::vector<std::string_view> expected{"worksheet", "sheetData"};
        if (walk.Position() == split && walk.OpenElements() == expected && inData && !second.layoutAfter) {
            if (!second.rows.empty() && !rows.empty() && second.rows.front().number <= rows.back().number)
                simple = false;
            rows.insert(rows.end(), second.rows.begin(), second.rows.end());
            simple = simple && second.simple;
            isWorksheet = second.isWorksheet;
            inData = second.inData;
            if (second.layout.contentEnd != 0) layout.contentEnd = second.layout.contentEnd;
            return secondWalk.Verdict();
        }
    }
    walk.Walk(bytes, *this);
    return walk.Verdict();
}

bool IndexedSheet::Index(PartBytes part, HelperThread& helper)
{
    // A zero byte is no XML character: the tree refuses such a part, where the index would read its
    // cells one way and write their row back another.
    if (IsWideText(part) || part.find('\r') != PartBytes::npos || part.find('\0') != PartBytes::npos) return false;
    const bool asRead = DeclaredEightBitEncoding(part).empty();
    std::optional<PartBytes> utf8 = AsUtf8(std::move(part));
    if (!utf8) return false;
    bytes_ = std::move(*utf8);
    unchanged_ = asRead ? UnchangedRange{0, 0, bytes_.size()} : UnchangedRange{};

    Indexer indexer{bytes_};
    const std::optional<std::string> malformed = indexer.Walk(helper);
    if (malformed || !indexer.simple || !indexer.isWorksheet || !indexer.dataSeen) return false;
    rows_ = std::move(indexer.rows);
    layout_ = indexer.layout;
    if (const auto& emptyData = indexer.emptyData) {
        // An empty <sheetData/> is opened up, so that written rows have a place between its tags.
        const auto [begin, end] = *emptyData;
        const std::size_t slash = bytes_.rfind('/', end);
        ReplaceBytes(slash, end, "></sheetData>");
        layout_.contentBegin = layout_.contentEnd = slash + 1;
    }
    if (const auto& cols = indexer.cols) {
        pugi::xml_document columns;
        if (!ParseXml(columns, Slice(bytes_, cols->first, cols->second), "cols").Ok()) return false;
        for (pugi::xml_node column : columns.document_element().children("col"))
            if (const pugi::xml_attribute style = column.attribute("style"))
                columnStyles_.push_back(
                    {column.attribute("min").as_int(), column.attribute("max").as_int(), style.value()});
    }
    return true;
}

const IndexedSheet::RowSpan* IndexedSheet::FindRow(std::int32_t row) const
{
    std::size_t index = nextRow_.load(std::memory_order_relaxed);
    if (index >= rows_.size() || rows_[index].number != row) {
        const auto found =
            std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const RowSpan& span, std::int32_t wanted) { return span.number < wanted; });
        if (found == rows_.end() || found->number != row) return nullptr;
        index = static_cast<std::size_t>(found - rows_.begin());
    }
    nextRow_.store(index + 1, std::memory_order_relaxed);
    return &rows_[index];
}

std::optional<IndexedSheet::CellBytes> IndexedSheet::FindCellBytes(const RowSpan& span, std::int32_t column) const
{
    if (column < span.firstColumn || column > span.lastColumn) return std::nullopt;
    const std::string_view row = Slice(bytes_, span.begin, span.end);
    bool malformed = false;
    const std::optional<XmlTag> start = NextXmlTag(row, 0, malformed, XmlTagCheck::AlreadyChecked);
    if (!start || start->kind != XmlTagKind::Start) return std::nullopt;
    for (auto tag = NextXmlTag(row, start->end, malformed, XmlTagCheck::AlreadyChecked);
         tag && tag->kind != XmlTagKind::End;) {
        const bool cell = tag->kind != XmlTagKind::Other && tag->name == "c";
        const auto plain = cell && tag->kind == XmlTagKind::Start ? PlainCellText(row, tag->end) : std::nullopt;
        const std::optional<std::size_t> end =
            plain ? std::optional(plain->second) : ElementEnd(row, *tag, XmlTagCheck::AlreadyChecked);
        if (!end) break;
        if (cell) {
            const std::string_view startTag = TagText(row, *tag);
            const std::optional<CellPosition> position = CellPositionOf(startTag);
            if (position && position->column == column) return CellBytes{Slice(row, tag->begin, *end), startTag};
            if (position && position->column > column) break;
        }
        tag = NextXmlTag(row, *end, malformed, XmlTagCheck::AlreadyChecked);
    }
    return std::nullopt;
}

pugi::xml_node IndexedSheet::EditedRow(std::int32_t row) const
{
    const auto edited = edits_.find(row);
    return edited == edits_.end() ? pugi::xml_node{} : edited->second->document_element();
}

CellValue IndexedSheet::Read(std::int32_t row, std::int32_t column, const SharedStrings& sharedStrings) const
{
    if (const pugi::xml_node edited = EditedRow(row)) return CellNodeValue(CellNodeIn(edited, column), sharedStrings);
    const RowSpan* span = FindRow(row);
    if (span == nullptr) return EmptyCell();
    const std::optional<CellBytes> cell = FindCellBytes(*span, column);
    return cell ? CellBytesValue(cell->element, cell->startTag, sharedStrings) : EmptyCell();
}

WorkbookResult<bool> IndexedSheet::Write(std::int32_t row, std::int32_t column, const CellValue& value)
{
    if (ClearsCell(value)) {
        if (!EditedRow(row)) {
            const RowSpan* span = FindRow(row);
            if (span == nullptr || !FindCellBytes(*span, column)) return false;
        }
        const pugi::xml_node rowNode = RowForWriting(row);
        if (!rowNode) return UnwritableRow(row);
        const pugi::xml_node cell = CellNodeIn(rowNode, column);
        return cell && ClearValue(cell);
    }
    pugi::xml_node cell = CellForWriting(row, column);
    if (!cell) return UnwritableRow(row);
    const bool formulaRemoved = ClearValue(cell);
    SetCellNodeValue(cell, value);
    return formulaRemoved;
}

bool IndexedSheet::ClearValue(pugi::xml_node cell)
{
    const ClearedCell cleared = ClearCellNode(cell);
    if (cleared.sharedFormulaIndex) DropSharedFormula(*cleared.sharedFormulaIndex);
    return cleared.formulaRemoved;
}

// The cells that follow a shared formula lose it with its first cell, in written rows and in
// rows of the bytes alike; a row of the bytes becomes a written row only when one of its cells
// changes.
void IndexedSheet::DropSharedFormula(std::string_view sharedIndex)
{
    const auto dropIn = [&](pugi::xml_node row) {
        bool dropped = false;
        for (pugi::xml_node cell : row.children("c"))
            if (FollowsSharedFormula(cell, sharedIndex)) dropped = cell.remove_child("f");
        return dropped;
    };
    for (const auto& [number, document] : edits_) dropIn(document->document_element());
    for (const RowSpan& span : rows_) {
        const std::string_view row = Slice(bytes_, span.begin, span.end);
        if (edits_.contains(span.number) || row.find("shared") == std::string_view::npos) continue;
        auto document = std::make_unique<pugi::xml_document>();
        if (ParseXml(*document, row, "row").Ok() && dropIn(document->document_element()))
            edits_.emplace(span.number, std::move(document));
    }
}

pugi::xml_node IndexedSheet::RowForWriting(std::int32_t row)
{
    if (const pugi::xml_node edited = EditedRow(row)) return edited;
    auto document = std::make_unique<pugi::xml_document>();
    const RowSpan* span = FindRow(row);
    if (span == nullptr) {
        document->append_child("row").append_attribute("r") = row;
    } else if (!ParseXml(*document, Slice(bytes_, span->begin, span->end), "row").Ok()) {
        return {};  // never replaced by an empty row: its cells would be lost
    }
    const pugi::xml_node node = document->document_element();
    edits_.emplace(row, std::move(document));
    return node;
}

pugi::xml_node IndexedSheet::CellForWriting(std::int32_t row, std::int32_t column)
{
    pugi::xml_node rowNode = RowForWriting(row);
    if (!rowNode) return {};
    pugi::xml_node next;
    for (pugi::xml_node cell : rowNode.children("c")) {
        const std::int32_t at = ColumnOf(cell);
        if (at == column) return cell;
        if (at > column) {
            next = cell;
            break;
        }
    }
    const std::string style = InheritedStyle(row, column, rowNode);
    pugi::xml_node cell;
    if (next)
        cell = rowNode.insert_child_before("c", next);
    else if (const pugi::xml_node extensions = rowNode.child("extLst"))
        cell = rowNode.insert_child_before("c", extensions);
    else
        cell = rowNode.append_child("c");
    cell.append_attribute("r") = CellReference(row, column).c_str();
    if (!style.empty()) cell.append_attribute("s") = style.c_str();
    if (const pugi::xml_attribute spans = rowNode.attribute("spans"); spans && !SpansCover(spans.value(), column))
        rowNode.remove_attribute(spans);
    return cell;
}

// The style of the cell at `row`, `column`, when there is such a cell in a written row or in the
// bytes.
std::optional<std::string> IndexedSheet::StyleOfCellIn(std::int32_t row, std::int32_t column) const
{
    if (const pugi::xml_node edited = EditedRow(row)) {
        const pugi::xml_node cell = CellNodeIn(edited, column);
        return cell ? std::optional<std::string>(cell.attribute("s").value()) : std::nullopt;
    }
    const RowSpan* span = FindRow(row);
    const std::optional<CellBytes> cell = span ? FindCellBytes(*span, column) : std::nullopt;
    if (!cell) return std::nullopt;
    return std::string(AttributeValue(cell->startTag, "s").value_or(""));
}

// The style a new cell takes: that of the nearest cell above it in its column, so that a table's
// look continues downwards; else what the application shows for a cell that is not there: the
// row's style when it has one, else the column's.
std::string IndexedSheet::InheritedStyle(std::int32_t row, std::int32_t column, pugi::xml_node rowNode) const
{
    auto span = std::make_reverse_iterator(
        std::lower_bound(rows_.begin(), rows_.end(), row,
                         [](const RowSpan& entry, std::int32_t wanted) { return entry.number < wanted; }));
    auto edited = std::make_reverse_iterator(edits_.lower_bound(row));
    while (span != rows_.rend() || edited != edits_.rend()) {
        const bool spanNext = edited == edits_.rend() || (span != rows_.rend() && span->number >= edited->first);
        const std::int32_t above = spanNext ? span->number : edited->first;
        if (const std::optional<std::string> style = StyleOfCellIn(above, column)) return *style;
        if (span != rows_.rend() && span->number == above) ++span;
        if (edited != edits_.rend() && edited->first == above) ++edited;
    }
    if (rowNode.attribute("customFormat").as_bool() && rowNode.attribute("s")) return rowNode.attribute("s").value();
    for (const ColumnStyle& style : columnStyles_)
        if (column >= style.first && column <= style.last) return style.style;
    return {};
}

// The <dimension> with its reference to the cells the sheet has now.
std::string IndexedSheet::DimensionTag() const
{
    std::int32_t firstRow = 0, lastRow = 0, firstColumn = MAX_COLUMN, lastColumn = 0;
    const auto include = [&](std::int32_t number, std::int32_t first, std::int32_t last) {
        if (last == 0) return;
        if (firstRow == 0 || number < firstRow) firstRow = number;
        lastRow = std::max(lastRow, number);
        firstColumn = std::min(firstColumn, first);
        lastColumn = std::max(lastColumn, last);
    };
    for (const RowSpan& span : rows_)
        if (!edits_.contains(span.number)) include(span.number, span.firstColumn, span.lastColumn);
    for (const auto& [number, document] : edits_) {
        const auto [first, last] = CellColumns(document->document_element());
        include(number, first, last);
    }
    std::string reference = "A1";
    if (firstRow != 0) {
        reference = CellReference(firstRow, firstColumn);
        if (firstRow != lastRow || firstColumn != lastColumn) reference += ":" + CellReference(lastRow, lastColumn);
    }
    pugi::xml_document dimension;
    const auto [begin, end] = *layout_.dimension;
    if (!ParseXml(dimension, Slice(bytes_, begin, end), "dimension").Ok())
        return std::string(Slice(bytes_, begin, end));
    pugi::xml_node element = dimension.document_element();
    if (!element.attribute("ref")) element.append_attribute("ref");
    element.attribute("ref").set_value(reference.c_str());
    return SerializeXml(dimension);
}

void IndexedSheet::ReplaceBytes(std::size_t begin, std::size_t end, std::string_view replacement)
{
    bytes_.replace(begin, end - begin, replacement.data(), replacement.size());
    unchanged_.Replace(begin, end, replacement.size());
}

// Puts the dimension in place, then the written rows where they belong, each replacing its row or
// going right before the next row, from the last row upwards so that the offsets of those still to
// place hold. The bytes were read with room to spare, so an appended row moves only what
// follows it.
std::string_view IndexedSheet::Serialize()
{
    const std::string dimension = layout_.dimension ? DimensionTag() : std::string{};
    const auto shiftFrom = [&](std::size_t firstRow, std::int64_t delta) {
        for (std::size_t index = firstRow; index < rows_.size(); ++index) {
            rows_[index].begin = static_cast<std::uint32_t>(Shifted(rows_[index].begin, delta));
            rows_[index].end = static_cast<std::uint32_t>(Shifted(rows_[index].end, delta));
        }
        if (layout_.dimension && layout_.dimension->first >= layout_.contentEnd) {
            layout_.dimension->first = Shifted(layout_.dimension->first, delta);
            layout_.dimension->second = Shifted(layout_.dimension->second, delta);
        }
        layout_.contentEnd = Shifted(layout_.contentEnd, delta);
    };
    if (layout_.dimension) {
        const auto [begin, end] = *layout_.dimension;
        ReplaceBytes(begin, end, dimension);
        layout_.dimension->second = begin + dimension.size();
        const std::int64_t delta = static_cast<std::int64_t>(dimension.size()) - static_cast<std::int64_t>(end - begin);
        if (begin < layout_.contentBegin) {
            layout_.contentBegin = Shifted(layout_.contentBegin, delta);
            shiftFrom(0, delta);
        }
    }
    for (auto edited = edits_.rbegin(); edited != edits_.rend(); ++edited) {
        const std::string row = SerializeXml(*edited->second);
        const auto [first, last] = CellColumns(edited->second->document_element());
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), edited->first,
                                         [](const RowSpan& span, std::int32_t wanted) { return span.number < wanted; });
        const std::size_t index = static_cast<std::size_t>(at - rows_.begin());
        const bool replaces = at != rows_.end() && at->number == edited->first;
        const std::size_t begin = at != rows_.end() ? at->begin : layout_.contentEnd;
        const std::size_t end = replaces ? at->end : begin;
        ReplaceBytes(begin, end, row);
        const RowSpan placed{edited->first, static_cast<std::uint32_t>(begin),
                             static_cast<std::uint32_t>(begin + row.size()), static_cast<std::uint16_t>(first),
                             static_cast<std::uint16_t>(last)};
        if (replaces)
            rows_[index] = placed;
        else
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), placed);
        shiftFrom(index + 1, static_cast<std::int64_t>(row.size()) - static_cast<std::int64_t>(end - begin));
    }
    edits_.clear();
    return bytes_;
}
