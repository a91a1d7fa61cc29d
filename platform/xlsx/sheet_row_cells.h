// The template bodies of ForEachCell and RowWithCellsRewritten (sheet_row.h).
#pragma once

#include "platform/xlsx/xlsx_cell.h"
#include "platform/xlsx/xml_scan.h"

// Goes from child to child of the row, passing over each one whole, so that a "c" element nested
// inside another child is not taken for a cell. An empty row element has no children and gives no
// visits.
template <typename Visit>
void ForEachCell(std::string_view row, Visit&& visit)
{
    bool malformed = false;
    const std::optional<XmlTag> start = NextXmlTag(row, 0, malformed, XmlTagCheck::AlreadyChecked);
    if (!start || start->kind != XmlTagKind::Start) return;
    std::int32_t previous = 0;
    for (auto tag = NextXmlTag(row, start->end, malformed, XmlTagCheck::AlreadyChecked);
         tag && tag->kind != XmlTagKind::End;) {
        const bool cell = tag->kind != XmlTagKind::Other && tag->name == "c";
        // Nearly every cell is "<v>", text, "</v></c>": such a cell's end is found without a walk.
        const auto plain = cell && tag->kind == XmlTagKind::Start ? PlainCellText(row, tag->end) : std::nullopt;
        const std::optional<std::size_t> end =
            plain ? std::optional(plain->second) : ElementEnd(row, *tag, XmlTagCheck::AlreadyChecked);
        if (!end) return;
        if (cell) {
            const std::optional<std::int32_t> column =
                CellColumn(row.substr(tag->begin, tag->end - tag->begin), previous);
            if (!column || !visit(CellSpan{*column, tag->begin, tag->end, *end})) return;
            previous = *column;
        }
        tag = NextXmlTag(row, *end, malformed, XmlTagCheck::AlreadyChecked);
    }
}

template <typename Rewrite>
std::optional<std::string> RowWithCellsRewritten(std::string_view row, Rewrite&& rewrite)
{
    std::string rewritten;
    // The offset up to which the row is already dealt with. Unchanged cells are copied along with
    // the next replacement: if the cell at 60 to 80 is the first one replaced, bytes 0 to 60 are
    // copied in one piece and this becomes 80.
    std::size_t kept = 0;
    ForEachCell(row, [&](const CellSpan& cell) {
        if (std::optional<std::string> replacement = rewrite(row.substr(cell.begin, cell.end - cell.begin))) {
            rewritten.append(row.substr(kept, cell.begin - kept));
            rewritten += *replacement;
            kept = cell.end;
        }
        return true;
    });
    // A cell ends beyond the row's start tag, so 0 can only mean that no cell was replaced.
    if (kept == 0) return std::nullopt;
    return rewritten.append(row.substr(kept));
}
