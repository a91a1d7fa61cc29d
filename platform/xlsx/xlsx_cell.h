// One cell's XML (<c>) as bytes: what its stored value means, and the bytes that store a written
// value. A cell is its whole element, from text already walked and found well-formed; whatever it
// holds besides its value (its style, comments, extensions) is kept byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/xlsx/shared_strings.h"
#include "platform/xlsx/workbook.h"

// The value of a cell of type `type` (its "t" attribute) whose <v> holds `stored` (unescaped).
CellValue StoredCellValue(std::string_view type, std::string_view stored, const SharedStrings& sharedStrings);
// The text of a shared-string item (<si>) or an inline string (<is>), given as its whole element:
// its plain text, or its rich-text runs joined; phonetic hints are not part of the text.
Text StringItemText(std::string_view item);

// The raw text of the cell whose start tag ends at `from` in `bytes`, and where the cell ends, when
// the cell is in the form nearly every cell has: "<v>", text without markup, "</v></c>".
std::optional<std::pair<std::string_view, std::size_t>> PlainCellText(std::string_view bytes, std::size_t from);
// The value held by the cell `element`, whose start tag ends at `startTagEnd`: its first <v>, or
// its first <is> when it holds an inline string.
CellValue CellValueOf(std::string_view element, std::size_t startTagEnd, const SharedStrings& sharedStrings);

// Whether writing `value` clears a cell rather than storing something: the empty value and the
// empty text do.
bool ClearsCell(const CellValue& value);

struct WrittenCell {
    std::string element;
    bool formulaRemoved = false;
    // The shared index of the shared formula whose text the cell held (its first cell), if any.
    std::optional<std::string> sharedFormulaIndex;
};
// The cell `element` with its value, formula and value type taken out, keeping its style, then
// `value` stored in it: numbers and booleans as values, texts as inline strings; a value that
// clears the cell stores nothing.
WrittenCell WriteCellValue(std::string_view element, const CellValue& value);
// The cell `element` without its formula when it follows the shared formula of index
// `sharedIndex` without holding its text; nothing when it does not follow it.
std::optional<std::string> WithoutSharedFormula(std::string_view element, std::string_view sharedIndex);

// Whether a row's spans ("1:4" or "1:4 6:9") still cover the column.
bool SpansCover(std::string_view spans, std::int32_t column);
