/*
 * Checks how cells are read by sheet, row and column, each counted from 1. One test opens a
 * prepared package and compares stored values with the expected CellValue; the other starts from a
 * created workbook and checks which error kind comes back for refused positions, a refused number
 * and use after Close.
 */
#include <gtest/gtest.h>

#include "platform/xlsx/workbook.h"
#include "tests/support/python_workbooks.h"

namespace {

struct ReadCase {
    std::int32_t row;
    std::int32_t column;
    CellValue value;
};

TEST(WorkbookRead, ReadsEveryKindOfStoredValue)
{
    TempDir dir;
    auto opened = Workbook::Open(MakeHandMadeWorkbook(dir));
    ASSERT_TRUE(opened.Ok()) << TextToUtf8(opened.Error().message);
    const Workbook& book = opened.Value();

    // An ASSERT, since the next lines index both entries.
    ASSERT_EQ(book.Worksheets().size(), 2u);
    EXPECT_EQ(book.Worksheets()[0].name, u"Cover");
    EXPECT_EQ(book.Worksheets()[1].name, u"Data");
    // ActiveWorksheet counts from 1 while Worksheets() is indexed from 0, so 2 means the entry at
    // index 1, "Data".
    EXPECT_EQ(book.ActiveWorksheet(), 2u);

    const ReadCase cases[] = {
        {1, 1, NumberCell(42.5)},
        {1, 2, TextCell(u"plain")},      // shared string
        {1, 3, TextCell(u"rich text")},  // rich-text runs joined, phonetic hint left out
        {1, 4, TextCell(u" inline ")},   // inline string, spaces kept
        {1, 5, BooleanCell(true)},
        {1, 6, ErrorCell(u"#N/A")},
        {1, 7, NumberCell(85)},             // cached result of a formula
        {1, 8, TextCell(u"plain!")},        // cached text result of a formula
        {1, 9, EmptyCell()},                // styled, no value
        {1, 10, TextCell(u"line\rbreak")},  // _x000D_ escape
        {2, 11, NumberCell(2)},             // cell of a shared formula
        {1, 12, EmptyCell()},               // beyond the row's cells
        {3, 1, EmptyCell()},                // beyond the sheet's rows
        {MAX_ROW, MAX_COLUMN, EmptyCell()},
    };
    for (const ReadCase& c : cases) {
        const auto read = book.ReadCell(2, c.row, c.column);
        ASSERT_TRUE(read.Ok()) << c.row << "," << c.column;
        EXPECT_EQ(read.Value(), c.value) << c.row << "," << c.column << ": " << TextToUtf8(read.Value().text);
    }
    EXPECT_EQ(book.ReadCell(1, 1, 1).Value(), TextCell(u"plain"));
}

TEST(WorkbookRead, RefusesCellsOutsideTheWorkbook)
{
    auto created = Workbook::Create();
    ASSERT_TRUE(created.Ok());
    Workbook& book = created.Value();
    // A created workbook has one sheet, so sheet 2 is refused just like sheet 0.
    const std::tuple<std::size_t, std::int32_t, std::int32_t> outside[] = {
        {0, 1, 1}, {2, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, MAX_ROW + 1, 1}, {1, 1, MAX_COLUMN + 1}, {1, -5, 1}};
    for (const auto& [sheet, row, column] : outside) {
        EXPECT_EQ(book.ReadCell(sheet, row, column).Error().kind, WorkbookErrorKind::OutOfRange);
        EXPECT_EQ(book.WriteCell(sheet, row, column, NumberCell(1)).Error().kind, WorkbookErrorKind::OutOfRange);
    }
    // The position is valid here; the value is infinity, which is refused with the same error
    // kind.
    EXPECT_EQ(book.WriteCell(1, 1, 1, NumberCell(1.0 / 0.0)).Error().kind, WorkbookErrorKind::OutOfRange);
    // Refused writes must not mark the workbook as changed.
    EXPECT_TRUE(book.Saved());

    book.Close();
    EXPECT_FALSE(book.IsOpen());
    // This position was readable before Close, so the error comes from the closed state.
    EXPECT_EQ(book.ReadCell(1, 1, 1).Error().kind, WorkbookErrorKind::Closed);
    EXPECT_EQ(book.Save().Error().kind, WorkbookErrorKind::Closed);
}

}  // namespace
