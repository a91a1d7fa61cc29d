// What a workbook asks of one worksheet part, whichever way the part is held.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/xlsx/deflate_blocks.h"
#include "platform/xlsx/shared_strings.h"
#include "platform/xlsx/workbook.h"

class SheetModel {
public:
    virtual ~SheetModel() = default;

    virtual CellValue Read(std::int32_t row, std::int32_t column, const SharedStrings& sharedStrings) const = 0;
    // Returns true when a formula was removed, so that the calculation chain no longer fits; an
    // error when the row cannot be read to be written, which leaves the sheet as it was.
    virtual WorkbookResult<bool> Write(std::int32_t row, std::int32_t column, const CellValue& value) = 0;
    // The part's XML with the writes in it, its dimension brought up to date; valid until the
    // sheet is next written or serialized.
    virtual std::string_view Serialize() = 0;
    // The stretch of what Serialize gives that is still the part's bytes as read; none by default.
    virtual UnchangedRange Unchanged() const { return {}; }
};
