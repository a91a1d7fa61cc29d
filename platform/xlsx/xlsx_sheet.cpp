/*
 * Edits a worksheet as an XML tree kept in step with an index of its rows and cells. Load parses
 * the part and fills the index, refusing rows or cells that do not strictly ascend, because later
 * lookups are ordered searches. Reads go through the index to a node; writes add any missing row
 * or cell to the tree and the index at the same place, so both keep one order. Cells are emptied
 * but not removed, so the index holds no node that has left the tree. Serialize refreshes the
 * stated range of cells before it writes the tree out.
 */
#include "platform/xlsx/xlsx_sheet.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/xlsx/xlsx_cell.h"
#include "platform/xlsx/xlsx_xml.h"

namespace {

WorkbookError DamageOf(const std::string& why)
{
    return {WorkbookErrorKind::Unreadable, Utf8ToText(why)};
}

}  // namespace

WorkbookStatus SheetDocument::Load(std::string_view xml)
{
    if (WorkbookStatus parsed = ParseXml(*document_, xml, "worksheet"); !parsed.Ok()) return parsed;
    const pugi::xml_node worksheet = document_->document_element();
    sheetData_ = worksheet.child("sheetData");
    if (!sheetData_) return DamageOf("it has no <sheetData>");

    for (pugi::xml_node column : worksheet.child("cols").children("col")) {
        if (const pugi::xml_attribute style = column.attribute("style"))
            columnStyles_.push_back(
                {column.attribute("min").as_int(), column.attribute("max").as_int(), style.value()});
    }
    // Zero stands before the first valid row, so a first row without a number becomes row 1, and a
    // number that is not numeric, which reads as 0, is refused below.
    std::int32_t previousRow = 0;
    for (pugi::xml_node row : sheetData_.children("row")) {
        const pugi::xml_attribute number = row.attribute("r");
        const std::int32_t rowNumber = number ? number.as_int() : previousRow + 1;
        if (rowNumber <= previousRow || rowNumber > MAX_ROW) return DamageOf("its rows are out of order");
        if (WorkbookStatus indexed = IndexRow(row, rowNumber); !indexed.Ok()) return indexed;
        previousRow = rowNumber;
    }
    return {};
}

// Adds one row to the index. A cell without a reference takes the column after the cell before it:
// after C7, such a cell is column 4. A reference naming another row is refused, since the cell
// would be indexed under the wrong one.
WorkbookStatus SheetDocument::IndexRow(pugi::xml_node rowNode, std::int32_t rowNumber)
{
    // Load passes rows in ascending order, so each belongs at the end of the map and the hint
    // spares a search.
    RowEntry& entry = rows_.emplace_hint(rows_.end(), rowNumber, RowEntry{rowNode, {}})->second;
    std::int32_t previousColumn = 0;
    for (pugi::xml_node cell : rowNode.children("c")) {
        std::int32_t column = previousColumn + 1;
        if (const pugi::xml_attribute reference = cell.attribute("r")) {
            const auto position = ParseCellReference(reference.value());
            if (!position || position->row != rowNumber)
                return DamageOf(std::string("a cell has the bad reference ") + reference.value());
            column = position->column;
        }
        if (column <= previousColumn || column > MAX_COLUMN) return DamageOf("the cells of a row are out of order");
        entry.cells.emplace_back(column, cell);
        previousColumn = column;
    }
    return {};
}

// Binary search, which relies on the slots being sorted by column without repeats. A missing
// column gives an empty node.
pugi::xml_node SheetDocument::CellIn(const CellSlots& cells, std::int32_t column)
{
    const auto slot = std::lower_bound(cells.begin(), cells.end(), column,
                                       [](const auto& cell, std::int32_t wanted) { return cell.first < wanted; });
    return slot != cells.end() && slot->first == column ? slot->second : pugi::xml_node{};
}

pugi::xml_node SheetDocument::FindCell(std::int32_t row, std::int32_t column) const
{
    const auto rowEntry = rows_.find(row);
    return rowEntry == rows_.end() ? pugi::xml_node{} : CellIn(rowEntry->second.cells, column);
}

CellValue SheetDocument::Read(std::int32_t row, std::int32_t column, const SharedStrings& sharedStrings) const
{
    return CellNodeValue(FindCell(row, column), sharedStrings);
}

// Returns whether a formula was removed from the cell. Clearing a cell that does not exist
// succeeds without creating it, so it leaves no empty row or cell behind.
WorkbookResult<bool> SheetDocument::Write(std::int32_t row, std::int32_t column, const CellValue& value)
{
    if (ClearsCell(value)) {
        const pugi::xml_node cell = FindCell(row, column);
        return cell && ClearValue(cell);
    }
    pugi::xml_node cell = CellForWriting(row, column);
    const bool formulaRemoved = ClearValue(cell);
    SetCellNodeValue(cell, value);
    return formulaRemoved;
}

bool SheetDocument::ClearValue(pugi::xml_node cell)
{
    const ClearedCell cleared = ClearCellNode(cell);
    if (cleared.sharedFormulaIndex) DropSharedFormula(*cleared.sharedFormulaIndex);
    return cleared.formulaRemoved;
}

// Takes the formula from every cell that follows the shared one, as its definition is going away.
// Only the "f" child is removed; whatever else the cell holds stays. This walks the whole sheet.
void SheetDocument::DropSharedFormula(std::string_view sharedIndex)
{
    for (const auto& [number, entry] : rows_)
        for (auto [column, cell] : entry.cells)
            if (FollowsSharedFormula(cell, sharedIndex)) cell.remove_child("f");
}

// Finds the row or creates it before the next higher one, keeping the tree in ascending order. Map
// entries do not move, so the reference outlives later insertions.
SheetDocument::RowEntry& SheetDocument::RowForWriting(std::int32_t row)
{
    const auto next = rows_.lower_bound(row);
    if (next != rows_.end() && next->first == row) return next->second;
    pugi::xml_node node =
        next == rows_.end() ? sheetData_.append_child("row") : sheetData_.insert_child_before("row", next->second.node);
    node.append_attribute("r") = row;
    return rows_.emplace_hint(next, row, RowEntry{node, {}})->second;
}

pugi::xml_node SheetDocument::CellForWriting(std::int32_t row, std::int32_t column)
{
    RowEntry& entry = RowForWriting(row);
    const auto slot = std::lower_bound(entry.cells.begin(), entry.cells.end(), column,
                                       [](const auto& cell, std::int32_t wanted) { return cell.first < wanted; });
    if (slot != entry.cells.end() && slot->first == column) return slot->second;

    // Looked up before the new cell enters the index; RowForWriting has already made sure the row
    // is there, as InheritedStyle needs.
    const std::string style = InheritedStyle(row, column);
    pugi::xml_node cell;
    // The new cell goes before the next higher column; as the row's last cell it still has to
    // precede an extension list, which ends the row.
    if (slot != entry.cells.end())
        cell = entry.node.insert_child_before("c", slot->second);
    else if (const pugi::xml_node extensions = entry.node.child("extLst"))
        cell = entry.node.insert_child_before("c", extensions);
    else
        cell = entry.node.append_child("c");
    cell.append_attribute("r") = CellReference(row, column).c_str();
    if (!style.empty()) cell.append_attribute("s") = style.c_str();
    // Inserting at the slot found above keeps the columns sorted; the slot is not valid
    // afterwards.
    entry.cells.insert(slot, {column, cell});

    // The spans attribute is optional, so one that no longer covers the row's cells is dropped
    // rather than widened.
    if (const pugi::xml_attribute spans = entry.node.attribute("spans"); spans && !SpansCover(spans.value(), column))
        entry.node.remove_attribute(spans);
    return cell;
}

// The style a new cell takes: that of the nearest cell above it in its column, so that a table's
// look continues downwards; else what the application shows for a cell that is not there: the
// row's style when it has one, else the column's.
std::string SheetDocument::InheritedStyle(std::int32_t row, std::int32_t column) const
{
    // The reversed lower bound starts at the last row before this one: with rows 2, 5 and 9, a
    // cell new in row 5 looks at row 2 first.
    for (auto above = std::make_reverse_iterator(rows_.lower_bound(row)); above != rows_.rend(); ++above) {
        // The nearest cell decides even when it has no style: the result is then empty, and
        // neither row nor column style is tried.
        if (const pugi::xml_node cell = CellIn(above->second.cells, column)) return cell.attribute("s").value();
    }
    const pugi::xml_node rowNode = rows_.at(row).node;
    if (rowNode.attribute("customFormat").as_bool() && rowNode.attribute("s")) return rowNode.attribute("s").value();
    for (const ColumnStyle& style : columnStyles_)
        if (column >= style.first && column <= style.last) return style.style;
    return {};
}

// Recomputes the range from the index, where cleared cells still count. Cells B2 and D5 give
// "B2:D5", a lone B2 gives "B2", and a sheet without cells gives "A1". A sheet that has no
// dimension element is not given one.
void SheetDocument::UpdateDimension()
{
    pugi::xml_node dimension = document_->document_element().child("dimension");
    if (!dimension) return;
    std::int32_t firstRow = 0, lastRow = 0, firstColumn = MAX_COLUMN, lastColumn = 0;
    for (const auto& [number, entry] : rows_) {
        if (entry.cells.empty()) continue;
        if (firstRow == 0) firstRow = number;
        lastRow = number;
        firstColumn = std::min(firstColumn, entry.cells.front().first);
        lastColumn = std::max(lastColumn, entry.cells.back().first);
    }
    std::string reference = "A1";
    if (firstRow != 0) {
        reference = CellReference(firstRow, firstColumn);
        if (firstRow != lastRow || firstColumn != lastColumn) reference += ":" + CellReference(lastRow, lastColumn);
    }
    if (!dimension.attribute("ref")) dimension.append_attribute("ref");
    dimension.attribute("ref").set_value(reference.c_str());
}

// The view points into this object's own buffer, so it holds only until the next call or the end
// of the object.
std::string_view SheetDocument::Serialize()
{
    UpdateDimension();
    serialized_ = SerializeXml(*document_);
    return serialized_;
}
