/*
 * Finds cells by column in the bytes of one row element and builds new row text around a given
 * cell. FindCell and CellColumns walk the row with ForEachCell, which gets a cell's column from
 * CellColumn, and that in turn from CellPositionOf. RowWithCell asks FindCell first, to choose
 * between replacing a cell and inserting one. Nothing is remembered between calls, so each call
 * scans the row again.
 */
#include "platform/xlsx/sheet_row.h"

#include "platform/xlsx/xml_text.h"

std::optional<CellPosition> CellPositionOf(std::string_view startTag)
{
    // Nearly every cell names its reference first: that one is read without a search.
    constexpr std::string_view referenceFirst = "<c r=\"";
    std::optional<std::string_view> reference;
    if (startTag.starts_with(referenceFirst)) {
        std::size_t end = referenceFirst.size();
        while (end < startTag.size() && startTag[end] != '"') ++end;
        if (end < startTag.size()) reference = startTag.substr(referenceFirst.size(), end - referenceFirst.size());
    }
    if (!reference) reference = AttributeValue(startTag, "r");
    if (!reference) return std::nullopt;
    // An escaped reference such as "&#66;7" has to become "B7" before it can be parsed. One that
    // does not parse gives the default position, which callers know by its row 0.
    const bool plain = reference->find('&') == std::string_view::npos;
    return (plain ? ParseCellReference(*reference) : ParseCellReference(AttributeText(*reference)))
        .value_or(CellPosition{});
}

std::optional<std::int32_t> CellColumn(std::string_view startTag, std::int32_t previous)
{
    const std::optional<CellPosition> position = CellPositionOf(startTag);
    if (!position) return previous + 1;
    // A bad reference gives nothing, which ends ForEachCell's walk; a missing one merely counts
    // on, so after column 3 it is column 4.
    return position->row == 0 ? std::nullopt : std::optional(position->column);
}

std::optional<CellSpan> FindCell(std::string_view row, std::int32_t column)
{
    std::optional<CellSpan> found;
    ForEachCell(row, [&](const CellSpan& cell) {
        if (cell.column == column) found = cell;
        // This relies on cells standing in ascending columns: a search for 3 among 1, 2 and 5
        // stops at 5 with nothing found.
        return cell.column < column;
    });
    return found;
}

std::pair<std::int32_t, std::int32_t> CellColumns(std::string_view row)
{
    std::pair<std::int32_t, std::int32_t> columns{0, 0};
    ForEachCell(row, [&](const CellSpan& cell) {
        if (columns.first == 0) columns.first = cell.column;
        columns.second = cell.column;
        return true;
    });
    return columns;
}

std::string RowWithCell(std::string_view row, std::int32_t column, std::string_view cell)
{
    if (const std::optional<CellSpan> existing = FindCell(row, column))
        return std::string(row.substr(0, existing->begin)).append(cell).append(row.substr(existing->end));

    bool malformed = false;
    const std::optional<XmlTag> start = NextXmlTag(row, 0, malformed, XmlTagCheck::AlreadyChecked);
    const std::string_view startTag = row.substr(0, start ? start->end : 0);
    const std::optional<std::string_view> spans = AttributeValue(startTag, "spans");
    const bool spansGo = spans && !SpansCover(*spans, column);
    const bool empty = start && start->kind == XmlTagKind::Empty;
    // An empty row's tag closes itself, so it must be opened again before it can hold a cell.
    const std::string opened = spansGo ? OpenStartTag(startTag, {"spans"}) + ">"
                               : empty ? OpenStartTag(startTag) + ">"
                                       : std::string(startTag);

    // Before the first cell beyond the column, else before the row's extensions, else at its end.
    std::int32_t previous = 0;
    const std::size_t insertAt =
        ForEachChild(row, [&](const XmlTag& tag, std::size_t) {
            if (tag.kind == XmlTagKind::Other) return true;
            if (tag.name == "extLst") return false;
            if (tag.name != "c") return true;
            // Here a bad reference counts as the next column instead of ending the search for the
            // place.
            previous = CellColumn(row.substr(tag.begin, tag.end - tag.begin), previous).value_or(previous + 1);
            return previous < column;
        }).value_or(row.size());
    if (empty) return opened + std::string(cell) + "</row>";
    return opened + std::string(row.substr(start->end, insertAt - start->end)) + std::string(cell) +
           std::string(row.substr(insertAt));
}

std::string NewRow(std::int32_t number, std::string_view cell)
{
    return "<row r=\"" + std::to_string(number) + "\">" + std::string(cell) + "</row>";
}
