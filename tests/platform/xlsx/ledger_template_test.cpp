/*
 * Fills the first two free rows of a copy of the ledger template through Workbook, saves it, and
 * has openpyxl read the result. The independent reader shows that values, cell looks, merged
 * title, frozen rows and column widths are in the saved file itself, not just in what Workbook
 * reports.
 */
#include <gtest/gtest.h>

#include "platform/xlsx/workbook.h"
#include "tests/support/python_workbooks.h"

namespace {

// Each look is a list of ten columns, so looks[0][0][0] is the left border of A5.
constexpr std::string_view READ_LEDGER = R"py(
import json, sys
from openpyxl import load_workbook
sheet = load_workbook(sys.argv[1]).active
look = lambda row: [[sheet.cell(row, c).border.left.style, sheet.cell(row, c).border.bottom.style,
                     sheet.cell(row, c).font.name, sheet.cell(row, c).font.sz] for c in range(1, 11)]
print(json.dumps({
  "title": sheet.title,
  "looks": [look(5), look(6)],
  "row6": [sheet.cell(6, c).value for c in range(1, 4)],
  "title_merged": "A1:J1" in [str(r) for r in sheet.merged_cells.ranges],
  "freeze": sheet.freeze_panes,
  "widths_set": all(sheet.column_dimensions[c].width > 5 for c in "ABCDEFGHIJ"),
}))
)py";

TEST(LedgerTemplate, RowsWrittenBelowTheTemplateContinueItsTable)
{
    TempDir dir;
    const auto path = dir.path / "计量器具检定校准台账.xlsx";
    std::filesystem::copy_file(std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "resources" / "s1.xlsx", path);
    {
        auto opened = Workbook::Open(path);
        ASSERT_TRUE(opened.Ok()) << TextToUtf8(opened.Error().message);
        Workbook& book = opened.Value();
        const std::size_t sheet = book.ActiveWorksheet();
        // Sheet numbers start at 1 while this list is indexed from 0, hence the subtraction.
        EXPECT_EQ(book.Worksheets().at(sheet - 1).name, u"台账");
        EXPECT_EQ(book.ReadCell(sheet, 1, 1).Value(), TextCell(u"计量器具检定校准台账"));
        const Text headers[] = {u"序号",          u"器具名称", u"型号规格",      u"出厂编号", u"证书编号",
                                u"检定/校准日期", u"有效期至", u"检定/校准单位", u"结论",     u"备注"};
        for (std::int32_t column = 1; const Text& header : headers)
            EXPECT_EQ(book.ReadCell(sheet, 4, column++).Value(), TextCell(header));
        EXPECT_EQ(book.ReadCell(sheet, 5, 1).Value(), EmptyCell());  // the first free row

        for (std::int32_t row = 5; row <= 6; ++row) {
            // Column 1 takes the running number: row 5 gets 1 and row 6 gets 2, the 2 expected
            // from openpyxl below.
            ASSERT_TRUE(book.WriteCell(sheet, row, 1, NumberCell(row - 4)).Ok());
            for (std::int32_t column = 2; column <= 10; ++column)
                ASSERT_TRUE(
                    book.WriteCell(sheet, row, column, TextCell(u"值" + Utf8ToText(std::to_string(column)))).Ok());
        }
        ASSERT_TRUE(book.Save().Ok());
    }
    const nlohmann::json seen = RunPython(dir, READ_LEDGER, {path.string()});
    EXPECT_EQ(seen["title"], "台账");
    EXPECT_EQ(seen["looks"][0][0][0], "thin");
    // Row 6 must look like row 5 in all ten columns; the check for "thin" above keeps two
    // borderless rows from passing as equal.
    EXPECT_EQ(seen["looks"][1], seen["looks"][0]);
    EXPECT_EQ(seen["row6"], nlohmann::json::parse(R"([2, "值2", "值3"])"));
    EXPECT_EQ(seen["title_merged"], true);
    // openpyxl names the first cell that scrolls, so A5 means that rows 1 to 4, down to the
    // headers, stay in view.
    EXPECT_EQ(seen["freeze"], "A5");
    EXPECT_EQ(seen["widths_set"], true);
}

}  // namespace
