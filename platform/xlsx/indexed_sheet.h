// One worksheet part held as its bytes with an index of its rows: opening costs one pass over the
// tags, a cell's XML is read only when the cell is, a written row is held as its own bytes, and
// saving splices the written rows into the bytes in place. Everything else in the part stays byte
// for byte. It is the one reader of a sheet's rows and cells.
//
// Rows and cells without their numbers ("r") are numbered as spreadsheet programs number them: a
// row after the row before it (the first is row 1), a cell in the column after the cell before it
// in its row (the first in column 1). Comments, processing instructions and CDATA sections are read
// where they stand and kept. A part in UTF-16, UTF-32 or an 8-bit encoding is converted to UTF-8
// once, when it is indexed; a raw carriage return stays as it is, and reads as XML reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx/deflate_blocks.h"
#include "platform/xlsx/helper_thread.h"
#include "platform/xlsx/shared_strings.h"
#include "platform/xlsx/workbook.h"

class IndexedSheet {
public:
    // Unreadable, saying why, when the part cannot be read: markup that is not well-formed, a zero
    // byte, text not in its encoding, no worksheet or no <sheetData>, rows or cells out of order or
    // repeated. A long part is walked in two halves at once, the second by `helper`.
    WorkbookStatus Index(PartBytes part, HelperThread& helper);

    CellValue Read(std::int32_t row, std::int32_t column, const SharedStrings& sharedStrings) const;
    // Returns true when a formula was removed, so that the calculation chain no longer fits.
    WorkbookResult<bool> Write(std::int32_t row, std::int32_t column, const CellValue& value);
    // The part's XML with the writes in it, its dimension brought up to date; valid until the
    // sheet is next written or serialized.
    std::string_view Serialize();
    // The stretch of what Serialize gives that is still the part's bytes as read.
    UnchangedRange Unchanged() const { return unchanged_; }

private:
    // One <row> of the bytes: where it is, and its first and last cell's column (0: no cells).
    struct RowSpan {
        std::int32_t number;
        std::uint32_t begin;
        std::uint32_t end;
        std::uint16_t firstColumn;
        std::uint16_t lastColumn;
    };
    struct Layout {
        std::optional<std::pair<std::size_t, std::size_t>> dimension;  // the <dimension> element
        std::size_t contentBegin = 0;                                  // just past <sheetData>
        std::size_t contentEnd = 0;                                    // at </sheetData>
    };
    struct ColumnStyle {
        std::int32_t first;
        std::int32_t last;
        std::string style;
    };

    struct Indexer;

    const RowSpan* FindRow(std::int32_t row) const;
    // The bytes of the row: its written bytes, else those of the part; empty when there is none.
    std::string_view RowBytes(std::int32_t row) const;
    // The cell's whole element and where its start tag ends.
    std::optional<std::pair<std::string_view, std::size_t>> CellBytes(std::int32_t row, std::int32_t column) const;
    std::string InheritedStyle(std::int32_t row, std::int32_t column) const;
    void DropSharedFormula(std::string_view sharedIndex);
    std::string DimensionTag() const;
    // Replaces the bytes [begin, end) with `replacement`, keeping track of what is unchanged.
    void ReplaceBytes(std::size_t begin, std::size_t end, std::string_view replacement);

    PartBytes bytes_;
    UnchangedRange unchanged_;
    LargeVector<RowSpan> rows_;  // by number
    // Where in rows_ the row after the last one found is: rows are mostly read one after another.
    mutable std::atomic<std::size_t> nextRow_{0};
    Layout layout_;
    std::vector<ColumnStyle> columnStyles_;
    // Written rows not yet in the bytes, each a whole <row> element, by number.
    std::map<std::int32_t, std::string> edits_;
};
