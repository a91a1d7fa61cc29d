#include "platform/xlsx/indexed_sheet.h"

#include <algorithm>
#include <charconv>
#include <future>

#include <pugixml.hpp>

#include "platform/xlsx/sheet_row.h"
#include "platform/xlsx/xlsx_cell.h"
#include "platform/xlsx/xlsx_xml.h"
#include "platform/xlsx/xml_encoding.h"
#include "platform/xlsx/xml_scan.h"
#include "platform/xlsx/xml_text.h"

namespace {

WorkbookError Damaged(const std::string& why)
{
    return {WorkbookErrorKind::Unreadable, Utf8ToText(why)};
}

std::string_view Slice(std::string_view bytes, std::size_t begin, std::size_t end)
{
    return bytes.substr(begin, end - begin);
}

std::string_view TagText(std::string_view bytes, const XmlTag& tag)
{
    return Slice(bytes, tag.begin, tag.end);
}

// The start tag of `element`, from text already walked; empty for no element.
std::string_view StartTagOf(std::string_view element)
{
    bool malformed = false;
    const std::optional<XmlTag> start = NextXmlTag(element, 0, malformed, XmlTagCheck::AlreadyChecked);
    return start ? TagText(element, *start) : std::string_view{};
}

// The number a row's "r" names: decimal digits, from 1 to the sheet's last row.
std::optional<std::int32_t> RowNumber(std::string_view r)
{
    std::int32_t number = 0;
    const auto parsed = std::from_chars(r.data(), r.data() + r.size(), number);
    if (r.empty() || r[0] == '-' || parsed.ec != std::errc{} || parsed.ptr != r.data() + r.size() || number < 1 ||
        number > MAX_ROW)
        return std::nullopt;
    return number;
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

// Reads the tags of a sheet into its layout and its row index; `damage` says why at the first row or
// cell that cannot be read.
struct IndexedSheet::Indexer {
    // `afterSplit`: the walk begins at a row in the middle of the sheet, the numbers of the rows
    // before it unknown.
    explicit Indexer(std::string_view sheet, bool afterSplit = false) : bytes(sheet), afterSplit(afterSplit) {}

    std::string_view bytes;
    bool afterSplit;
    LargeVector<RowSpan> rows;
    Layout layout;
    std::optional<std::pair<std::size_t, std::size_t>> emptyData, cols;
    std::optional<std::string> damage;
    bool numberUnknown = false;  // after the split, a row without "r" came before any that has one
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

private:
    void TakeRow(const XmlTag& tag);
    std::size_t TakeCell(const XmlTag& tag);
};

std::size_t IndexedSheet::Indexer::operator()(const XmlTag& tag, std::size_t depth)
{
    if (tag.kind == XmlTagKind::Other || damage || numberUnknown) return 0;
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
        if (opens) TakeRow(tag);
        inRow = !closes;
        if (closes && !rows.empty()) rows.back().end = static_cast<std::uint32_t>(tag.end);
    } else if (depth == 4 && inRow && opens && tag.name == "c") {
        return TakeCell(tag);
    }
    return 0;
}

void IndexedSheet::Indexer::TakeRow(const XmlTag& tag)
{
    std::int32_t number = rows.empty() ? 1 : rows.back().number + 1;
    if (const std::optional<std::string_view> r = AttributeValue(TagText(bytes, tag), "r")) {
        const std::optional<std::int32_t> named = RowNumber(AttributeText(*r));
        if (!named) {
            damage = "a row has the bad number " + std::string(*r);
            return;
        }
        number = *named;
    } else if (rows.empty() && afterSplit) {
        numberUnknown = true;
        return;
    }
    if (!rows.empty() && number <= rows.back().number) {
        damage = "its rows are out of order";
        return;
    }
    if (number > MAX_ROW) {
        damage = "it has more rows than a sheet can hold";
        return;
    }
    rows.push_back({number, static_cast<std::uint32_t>(tag.begin), 0, 0, 0});
    previousColumn = 0;
}

std::size_t IndexedSheet::Indexer::TakeCell(const XmlTag& tag)
{
    const std::string_view startTag = TagText(bytes, tag);
    std::int32_t column = previousColumn + 1;
    if (const std::optional<CellPosition> position = CellPositionOf(startTag)) {
        if (position->row != rows.back().number) {
            damage = "a cell has the bad reference " + std::string(AttributeValue(startTag, "r").value_or(""));
            return 0;
        }
        column = position->column;
    }
    if (column <= previousColumn || column > MAX_COLUMN) {
        damage = "the cells of a row are out of order";
        return 0;
    }
    if (previousColumn == 0) rows.back().firstColumn = static_cast<std::uint16_t>(column);
    rows.back().lastColumn = static_cast<std::uint16_t>(column);
    previousColumn = column;
    // Nearly every cell is "<v>", text, "</v></c>": such a cell is taken whole.
    if (tag.kind == XmlTagKind::Start)
        if (const auto plain = PlainCellText(bytes, tag.end)) return plain->second;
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
            std::pair<Indexer, XmlWalk> half{Indexer{sheet, true}, XmlWalk(split, {"worksheet", "sheetData"})};
            half.first.isWorksheet = half.first.inData = half.first.dataSeen = true;
            half.second.Walk(sheet, half.first);
            return half;
        });
        const WaitAtExit secondHalfRead{secondHalf};
        walk.Walk(bytes, *this, split);
        auto [second, secondWalk] = secondHalf.get();
        const std::vector<std::string_view> expected{"worksheet", "sheetData"};
        if (walk.Position() == split && walk.OpenElements() == expected && inData && !second.layoutAfter &&
            !second.numberUnknown) {
            if (!damage && !second.rows.empty() && !rows.empty() && second.rows.front().number <= rows.back().number)
                damage = "its rows are out of order";
            if (!damage) damage = second.damage;
            rows.insert(rows.end(), second.rows.begin(), second.rows.end());
            isWorksheet = second.isWorksheet;
            inData = second.inData;
            if (second.layout.contentEnd != 0) layout.contentEnd = second.layout.contentEnd;
            return secondWalk.Verdict();
        }
    }
    walk.Walk(bytes, *this);
    return walk.Verdict();
}

WorkbookStatus IndexedSheet::Index(PartBytes part, HelperThread& helper)
{
    const std::string encoding = XmlEncodingOf(part);
    if (!encoding.empty()) {
        const std::optional<std::string> utf8 = XmlToUtf8(part, encoding);
        if (!utf8) return Damaged("its text cannot be read in the encoding " + encoding);
        part.assign(utf8->data(), utf8->size());
    }
    // A zero byte is no XML character, and would end the text for whoever reads it as a C string.
    if (part.find('\0') != PartBytes::npos) return Damaged("it holds a zero byte, which no XML text can");
    bytes_ = std::move(part);
    unchanged_ = encoding.empty() ? UnchangedRange{0, 0, bytes_.size()} : UnchangedRange{};

    Indexer indexer{bytes_};
    if (const std::optional<std::string> malformed = indexer.Walk(helper)) return Damaged(*malformed);
    if (!indexer.isWorksheet) return Damaged("its root element is not <worksheet>");
    if (!indexer.dataSeen) return Damaged("it has no <sheetData>");
    if (indexer.damage) return Damaged(*indexer.damage);
    rows_ = std::move(indexer.rows);
    layout_ = indexer.layout;
    if (const auto& emptyData = indexer.emptyData) {
        // An empty <sheetData/> is opened up, so that written rows have a place between its tags.
        const auto [begin, end] = *emptyData;
        const std::size_t slash = end - 2;
        ReplaceBytes(slash, end, "></sheetData>");
        layout_.contentBegin = layout_.contentEnd = slash + 1;
    }
    if (const auto& cols = indexer.cols) {
        pugi::xml_document columns;
        if (WorkbookStatus parsed = ParseXml(columns, Slice(bytes_, cols->first, cols->second), "cols"); !parsed.Ok())
            return parsed;
        for (pugi::xml_node column : columns.document_element().children("col"))
            if (const pugi::xml_attribute style = column.attribute("style"))
                columnStyles_.push_back(
                    {column.attribute("min").as_int(), column.attribute("max").as_int(), style.value()});
    }
    return {};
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

std::string_view IndexedSheet::RowBytes(std::int32_t row) const
{
    if (const auto edited = edits_.find(row); edited != edits_.end()) return edited->second;
    const RowSpan* span = FindRow(row);
    return span ? Slice(bytes_, span->begin, span->end) : std::string_view{};
}

std::optional<std::pair<std::string_view, std::size_t>> IndexedSheet::CellBytes(std::int32_t row,
                                                                                std::int32_t column) const
{
    std::string_view rowBytes;
    if (const auto edited = edits_.find(row); edited != edits_.end()) {
        rowBytes = edited->second;
    } else if (const RowSpan* span = FindRow(row); span && column >= span->firstColumn && column <= span->lastColumn) {
        rowBytes = Slice(bytes_, span->begin, span->end);
    }
    const std::optional<CellSpan> cell = rowBytes.empty() ? std::nullopt : FindCell(rowBytes, column);
    if (!cell) return std::nullopt;
    return std::pair(Slice(rowBytes, cell->begin, cell->end), cell->startTagEnd - cell->begin);
}

CellValue IndexedSheet::Read(std::int32_t row, std::int32_t column, const SharedStrings& sharedStrings) const
{
    const auto cell = CellBytes(row, column);
    return cell ? CellValueOf(cell->first, cell->second, sharedStrings) : EmptyCell();
}

WorkbookResult<bool> IndexedSheet::Write(std::int32_t row, std::int32_t column, const CellValue& value)
{
    const auto cell = CellBytes(row, column);
    if (!cell && ClearsCell(value)) return false;
    std::string newCell;
    if (!cell) {
        const std::string style = InheritedStyle(row, column);
        newCell = "<c r=\"" + CellReference(row, column) + "\"" +
                  (style.empty() ? std::string() : " s=\"" + EscapeXmlAttribute(style) + "\"") + "/>";
    }
    const WrittenCell written = WriteCellValue(cell ? cell->first : newCell, value);
    const std::string_view rowBytes = RowBytes(row);
    std::string newRow =
        rowBytes.empty() ? NewRow(row, written.element) : RowWithCell(rowBytes, column, written.element);
    edits_[row] = std::move(newRow);
    if (written.sharedFormulaIndex) DropSharedFormula(*written.sharedFormulaIndex);
    return written.formulaRemoved;
}

// The cells that follow a shared formula lose it with its first cell, in written rows and in
// rows of the bytes alike; a row of the bytes becomes a written row only when one of its cells
// changes.
void IndexedSheet::DropSharedFormula(std::string_view sharedIndex)
{
    const auto dropped = [&](std::string_view cell) { return WithoutSharedFormula(cell, sharedIndex); };
    for (auto& [number, row] : edits_)
        if (std::optional<std::string> rewritten = RowWithCellsRewritten(row, dropped)) row = std::move(*rewritten);
    for (const RowSpan& span : rows_) {
        const std::string_view row = Slice(bytes_, span.begin, span.end);
        if (edits_.contains(span.number) || row.find("shared") == std::string_view::npos) continue;
        if (std::optional<std::string> rewritten = RowWithCellsRewritten(row, dropped))
            edits_.emplace(span.number, std::move(*rewritten));
    }
}

// The style a new cell takes: that of the nearest cell above it in its column, so that a table's
// look continues downwards; else what the application shows for a cell that is not there: the
// row's style when it has one, else the column's.
std::string IndexedSheet::InheritedStyle(std::int32_t row, std::int32_t column) const
{
    auto span = std::make_reverse_iterator(
        std::lower_bound(rows_.begin(), rows_.end(), row,
                         [](const RowSpan& entry, std::int32_t wanted) { return entry.number < wanted; }));
    auto edited = std::make_reverse_iterator(edits_.lower_bound(row));
    while (span != rows_.rend() || edited != edits_.rend()) {
        const bool spanNext = edited == edits_.rend() || (span != rows_.rend() && span->number >= edited->first);
        const std::int32_t above = spanNext ? span->number : edited->first;
        if (const auto cell = CellBytes(above, column))
            return AttributeText(AttributeValue(cell->first.substr(0, cell->second), "s").value_or(""));
        if (span != rows_.rend() && span->number == above) ++span;
        if (edited != edits_.rend() && edited->first == above) ++edited;
    }
    const std::string_view rowStart = StartTagOf(RowBytes(row));
    const std::string customFormat = AttributeText(AttributeValue(rowStart, "customFormat").value_or(""));
    const std::optional<std::string_view> rowStyle = AttributeValue(rowStart, "s");
    if (!customFormat.empty() && std::string_view("1tTyY").find(customFormat[0]) != std::string_view::npos && rowStyle)
        return AttributeText(*rowStyle);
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
    for (const auto& [number, row] : edits_) {
        const auto [first, last] = CellColumns(row);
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
        const std::string& row = edited->second;
        const auto [first, last] = CellColumns(row);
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
