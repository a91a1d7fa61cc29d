// One worksheet part held as its bytes with an index of its rows: opening costs one pass over the
// tags, a cell's XML is read only when the cell is, a written row is held parsed on its own, and
// saving splices the written rows into the bytes in place. Everything else in the part stays byte
// for byte.
//
// The index takes parts whose rows and cells all carry their numbers ("r") and whose text is
// UTF-8 or an 8-bit encoding, without raw carriage returns; Index says when a part needs the
// whole tree instead (SheetDocument), which also judges damage.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/xlsx/helper_thread.h"
#include "platform/xlsx/sheet_model.h"

class IndexedSheet : public SheetModel {
public:
    // False when the part is not in the form the index takes, or does not read as a worksheet. A
    // long part is walked in two halves at once, the second by `helper`.
    bool Index(PartBytes part, HelperThread& helper);

    CellValue Read(std::int32_t row, std::int32_t column, const SharedStrings& sharedStrings) const override;
    WorkbookResult<bool> Write(std::int32_t row, std::int32_t column, const CellValue& value) override;
    std::string_view Serialize() override;
    UnchangedRange Unchanged() const override { return unchanged_; }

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
    // The bytes of one cell: its whole element and its start tag.
    struct CellBytes {
        std::string_view element;
        std::string_view startTag;
    };

    struct Indexer;

    const RowSpan* FindRow(std::int32_t row) const;
    std::optional<CellBytes> FindCellBytes(const RowSpan& span, std::int32_t column) const;
    pugi::xml_node EditedRow(std::int32_t row) const;
    // The row as a tree, written rows first; a null node when its bytes do not parse.
    pugi::xml_node RowForWriting(std::int32_t row);
    pugi::xml_node CellForWriting(std::int32_t row, std::int32_t column);
    std::string InheritedStyle(std::int32_t row, std::int32_t column, pugi::xml_node rowNode) const;
    std::optional<std::string> StyleOfCellIn(std::int32_t row, std::int32_t column) const;
    bool ClearValue(pugi::xml_node cell);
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
    // Written rows not yet in the bytes, each a document whose element is the <row>, by number.
    std::map<std::int32_t, std::unique_ptr<pugi::xml_document>> edits_;
};
