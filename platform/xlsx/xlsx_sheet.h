// One worksheet part parsed whole into a tree, with its rows and cells indexed by number so that
// reaching a cell never walks the sheet: the model for parts that the row index (indexed_sheet.h)
// does not take, such as rows or cells without their numbers, or text in 16-bit units.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/xlsx/sheet_model.h"

class SheetDocument : public SheetModel {
public:
    // Unreadable, saying why, when the part cannot be read (rows or cells out of order count).
    WorkbookStatus Load(std::string_view xml);

    CellValue Read(std::int32_t row, std::int32_t column, const SharedStrings& sharedStrings) const override;
    WorkbookResult<bool> Write(std::int32_t row, std::int32_t column, const CellValue& value) override;
    std::string_view Serialize() override;

private:
    using CellSlots = std::vector<std::pair<std::int32_t, pugi::xml_node>>;  // sorted by column
    struct RowEntry {
        pugi::xml_node node;
        CellSlots cells;
    };
    struct ColumnStyle {
        std::int32_t first;
        std::int32_t last;
        std::string style;
    };

    WorkbookStatus IndexRow(pugi::xml_node rowNode, std::int32_t rowNumber);
    static pugi::xml_node CellIn(const CellSlots& cells, std::int32_t column);
    pugi::xml_node FindCell(std::int32_t row, std::int32_t column) const;
    pugi::xml_node CellForWriting(std::int32_t row, std::int32_t column);
    RowEntry& RowForWriting(std::int32_t row);
    std::string InheritedStyle(std::int32_t row, std::int32_t column) const;
    bool ClearValue(pugi::xml_node cell);
    void DropSharedFormula(std::string_view sharedIndex);
    void UpdateDimension();

    // Held by pointer so that the nodes in the index stay valid when the sheet is moved.
    std::unique_ptr<pugi::xml_document> document_ = std::make_unique<pugi::xml_document>();
    pugi::xml_node sheetData_;
    std::map<std::int32_t, RowEntry> rows_;
    std::vector<ColumnStyle> columnStyles_;
    std::string serialized_;
};
