#include "platform/xlsx/xlsx_cell.h"

#include <array>
#include <charconv>

#include "platform/xlsx/xlsx_xml.h"

namespace {

CellValue ReadNumber(std::string_view stored)
{
    double number = 0;
    const auto [end, failure] = std::from_chars(stored.data(), stored.data() + stored.size(), number);
    if (failure != std::errc{} || end != stored.data() + stored.size()) return EmptyCell();
    return NumberCell(number);
}

std::string NumberText(double number)
{
    std::array<char, 32> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return std::string(digits.data(), end);
}

// A child of the cell placed where the format wants it: before an <extLst>, after everything else.
pugi::xml_node AddValueChild(pugi::xml_node cell, const char* name)
{
    const pugi::xml_node extensions = cell.child("extLst");
    return extensions ? cell.insert_child_before(name, extensions) : cell.append_child(name);
}

bool KeepsSpaces(TextView text)
{
    const auto isSpace = [](char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r'; };
    return !text.empty() && (isSpace(text.front()) || isSpace(text.back()));
}

}  // namespace

CellValue StoredCellValue(std::string_view type, std::string_view stored, const SharedStrings& sharedStrings)
{
    if (type == "s") {
        std::size_t index = 0;
        const auto [end, failure] = std::from_chars(stored.data(), stored.data() + stored.size(), index);
        if (failure != std::errc{}) return EmptyCell();
        std::optional<Text> text = sharedStrings.At(index);
        return text ? TextCell(std::move(*text)) : EmptyCell();
    }
    if (type == "str" || type == "d") return TextCell(DecodeStoredString(stored));
    if (type == "b") return BooleanCell(stored == "1" || stored == "true");
    if (type == "e") return ErrorCell(DecodeStoredString(stored));
    return ReadNumber(stored);
}

CellValue CellNodeValue(pugi::xml_node cell, const SharedStrings& sharedStrings)
{
    const std::string_view type = cell.attribute("t").value();
    if (type == "inlineStr") return cell.child("is") ? TextCell(StringItemText(cell.child("is"))) : EmptyCell();
    const pugi::xml_node stored = cell.child("v");
    if (!stored) return EmptyCell();
    return StoredCellValue(type, stored.text().get(), sharedStrings);
}

bool ClearsCell(const CellValue& value)
{
    return value.kind == CellKind::Empty || (value.kind == CellKind::Text && value.text.empty());
}

ClearedCell ClearCellNode(pugi::xml_node cell)
{
    ClearedCell cleared;
    for (const char* attribute : {"t", "cm", "vm"}) cell.remove_attribute(attribute);
    const pugi::xml_node formula = cell.child("f");
    // The first cell of a shared formula holds its text for all the others: without it they
    // would name a formula that no longer exists.
    if (std::string_view(formula.attribute("t").value()) == "shared" && formula.attribute("ref"))
        cleared.sharedFormulaIndex = formula.attribute("si").value();
    // Every one of them: a second value left behind would read as the cell's value.
    for (const char* child : {"f", "v", "is"})
        while (cell.remove_child(child)) {}
    cleared.formulaRemoved = bool(formula);
    return cleared;
}

bool FollowsSharedFormula(pugi::xml_node cell, std::string_view sharedIndex)
{
    const pugi::xml_node formula = cell.child("f");
    return std::string_view(formula.attribute("t").value()) == "shared" &&
           formula.attribute("si").value() == sharedIndex && !formula.attribute("ref");
}

void SetCellNodeValue(pugi::xml_node cell, const CellValue& value)
{
    switch (value.kind) {
        case CellKind::Number:
            AddValueChild(cell, "v").text().set(NumberText(value.number).c_str());
            break;
        case CellKind::Boolean:
            cell.append_attribute("t") = "b";
            AddValueChild(cell, "v").text().set(value.boolean ? "1" : "0");
            break;
        case CellKind::Error:
            cell.append_attribute("t") = "e";
            AddValueChild(cell, "v").text().set(EncodeStoredString(value.text).c_str());
            break;
        case CellKind::Text: {
            cell.append_attribute("t") = "inlineStr";
            pugi::xml_node text = AddValueChild(cell, "is").append_child("t");
            if (KeepsSpaces(value.text)) text.append_attribute("xml:space") = "preserve";
            text.text().set(EncodeStoredString(value.text).c_str());
            break;
        }
        case CellKind::Empty:
            break;
    }
}

bool SpansCover(std::string_view spans, std::int32_t column)
{
    while (!spans.empty()) {
        const std::size_t space = spans.find(' ');
        const std::string_view range = spans.substr(0, space);
        std::int32_t first = 0, last = 0;
        const std::size_t colon = range.find(':');
        if (colon != std::string_view::npos) {
            std::from_chars(range.data(), range.data() + colon, first);
            std::from_chars(range.data() + colon + 1, range.data() + range.size(), last);
            if (column >= first && column <= last) return true;
        }
        spans = space == std::string_view::npos ? std::string_view{} : spans.substr(space + 1);
    }
    return false;
}
