// XML-level pieces of the .xlsx format shared by the workbook's parts: parsing the small parts that
// are easier as a tree (keeping every node), cell references, and the encoding of stored strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/text/text.h"
#include "platform/xlsx/workbook.h"

// Parses `xml` in the encoding it declares, keeping comments, processing instructions, the
// declaration and whitespace-only text (a cell's text may be a single space). The document is held
// as UTF-8 and its declaration, if any, says so. Unreadable, saying why, when it fails; a root
// element other than `rootName` is a failure too.
WorkbookStatus ParseXml(pugi::xml_document& document, std::string_view xml, const char* rootName);
// The document as written to a part: UTF-8, no indentation added, its own declaration only, and
// every carriage return kept as "&#13;".
std::string SerializeXml(const pugi::xml_document& document);

struct CellPosition {
    std::int32_t row = 0;
    std::int32_t column = 0;
};
// "B12" to row 12, column 2; nothing for a reference outside the sheet's limits or malformed.
std::optional<CellPosition> ParseCellReference(std::string_view reference);
std::string CellReference(std::int32_t row, std::int32_t column);

// The text of a string as the file stores it: XML character data (UTF-8, not yet markup-escaped)
// in which the format writes each unit that XML 1.0 cannot carry (C0 controls other than tab, line
// feed and carriage return, U+FFFE, U+FFFF, unpaired surrogates) as "_xHHHH_", and the "_" of a
// literal "_xHHHH_" as "_x005F_". Decoding reads every "_xHHHH_" back, in either case of hex digit.
// Whoever writes the encoded text out escapes markup and keeps a CR as "&#13;".
Text DecodeStoredString(std::string_view utf8);
std::string EncodeStoredString(TextView text);

// The local part of a relationship type, such as "worksheet" in ".../relationships/worksheet".
std::string_view RelationshipKind(std::string_view type);
// The part that a relationship's target names, from the folder of the part that holds it.
std::string ResolvePartName(std::string_view sourcePart, std::string_view target);
// "_rels/.rels" for "", "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string RelationshipsPartOf(std::string_view part);
