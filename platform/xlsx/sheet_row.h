// One row of a sheet as its bytes (a whole <row> element, from text already walked and found
// well-formed): its cells found by column, and a cell put in or replaced, everything else in the
// row kept byte for byte. A cell without a reference is in the column after the cell before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/xlsx/xlsx_xml.h"

struct CellSpan {
    std::int32_t column;
    std::size_t begin;        // the "<" of its start tag
    std::size_t startTagEnd;  // just past its start tag
    std::size_t end;          // just past the cell
};

// Where the cell whose start tag is `startTag` says it is: nothing when it has no reference, row 0
// when its reference is not one of a cell.
std::optional<CellPosition> CellPositionOf(std::string_view startTag);
// The column of the cell whose start tag is `startTag`, the cell before it being in `previous`
// (0 for the first); nothing when its reference is not one of a cell.
std::optional<std::int32_t> CellColumn(std::string_view startTag, std::int32_t previous);

// Calls visit(cell) for each cell of `row` in order, until visit returns false.
template <typename Visit>
void ForEachCell(std::string_view row, Visit&& visit);

std::optional<CellSpan> FindCell(std::string_view row, std::int32_t column);
// The columns of the row's first and last cell; 0, 0 when it has none.
std::pair<std::int32_t, std::int32_t> CellColumns(std::string_view row);

// `row` with `cell` (a whole <c> element) in place of its cell in `column`, or put in before the
// first cell beyond that column (else before the row's extensions, else at its end); the row's
// spans go when they do not cover the column.
std::string RowWithCell(std::string_view row, std::int32_t column, std::string_view cell);
// A new row numbered `number` that holds `cell`.
std::string NewRow(std::int32_t number, std::string_view cell);
// `row` with every cell replaced by what `rewrite(cell)` gives for it, an optional string (nothing
// keeps the cell); nothing when no cell changed.
template <typename Rewrite>
std::optional<std::string> RowWithCellsRewritten(std::string_view row, Rewrite&& rewrite);

#include "platform/xlsx/sheet_row_cells.h"
