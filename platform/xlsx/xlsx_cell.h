// One cell's XML (<c>) read and written, for both sheet models: what its stored value means, and
// how a written value is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/xlsx/shared_strings.h"
#include "platform/xlsx/workbook.h"

// The value of a cell of type `type` (its "t" attribute) whose <v> holds `stored` (unescaped).
CellValue StoredCellValue(std::string_view type, std::string_view stored, const SharedStrings& sharedStrings);
// The value of the cell `cell` (a null node reads as Empty).
CellValue CellNodeValue(pugi::xml_node cell, const SharedStrings& sharedStrings);

// Whether writing `value` clears a cell rather than storing something: the empty value and the
// empty text do.
bool ClearsCell(const CellValue& value);

// Takes the value, formula and value type out of `cell`, keeping its style. Gives the shared
// index of the shared formula whose text it held (its first cell), when it held one.
struct ClearedCell {
    bool formulaRemoved = false;
    std::optional<std::string> sharedFormulaIndex;
};
ClearedCell ClearCellNode(pugi::xml_node cell);
// Whether `cell` follows a shared formula of index `sharedIndex` without holding its text.
bool FollowsSharedFormula(pugi::xml_node cell, std::string_view sharedIndex);
// Stores `value` in the cleared `cell`: numbers and booleans as values, texts as inline strings.
void SetCellNodeValue(pugi::xml_node cell, const CellValue& value);

// Whether a row's spans ("1:4" or "1:4 6:9") still cover the column.
bool SpansCover(std::string_view spans, std::int32_t column);
