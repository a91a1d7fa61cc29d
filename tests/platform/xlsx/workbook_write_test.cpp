/*
 * Checks what saving does to a package, from two sides: openpyxl or raw XML read through Python
 * scripts, and the Workbook class reading its own result back. Most tests follow one path: make or
 * create a workbook in a TempDir, write cells, save, let the workbook go, then inspect the file.
 * Where untouched content matters, a copy taken before the first save is compared with the result
 * entry by entry.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "platform/xlsx/workbook.h"
#include "tests/support/python_workbooks.h"

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed open
// the caller gets a blank new workbook, so the test is marked failed but still has an object to go
// on with.
Workbook OpenOrFail(const std::filesystem::path& path)
{
    auto opened = Workbook::Open(path);
    EXPECT_TRUE(opened.Ok()) << TextToUtf8(opened.Error().message);
    return opened.Ok() ? std::move(opened.Value()) : std::move(Workbook::Create().Value());
}

// A refused write is recorded as a failure without ending the test, so later writes and checks
// still run. The message is built only on failure, when there is an error to read.
void Write(Workbook& book, std::size_t sheet, std::int32_t row, std::int32_t column, const CellValue& value)
{
    const WorkbookStatus written = book.WriteCell(sheet, row, column, value);
    EXPECT_TRUE(written.Ok()) << TextToUtf8(written.Error().message);
}

// Like Write, records the failure and lets the caller continue; checks that follow may then fail
// because the file is still the old one.
void SaveOrFail(Workbook& book)
{
    const WorkbookStatus saved = book.Save();
    EXPECT_TRUE(saved.Ok()) << TextToUtf8(saved.Error().message);
}

// Reports the Python type name beside each value, because nlohmann::json compares 3 and 3.0 as
// equal and would hide an integer that came back as a float. The looks hold left border, font name
// and italic for columns A to D of one row.
constexpr std::string_view READ_STYLED = R"py(
import json, sys
from openpyxl import load_workbook
sheet = load_workbook(sys.argv[1])["Ledger"]
look = lambda row: [[sheet.cell(row, c).border.left.style, sheet.cell(row, c).font.name, sheet.cell(row, c).font.i]
                    for c in range(1, 5)]
print(json.dumps({
  "values": {ref: [type(sheet[ref].value).__name__, sheet[ref].value]
             for ref in ["A4", "B4", "C4", "D4", "E2", "B2", "F6"]},
  "looks": [look(3), look(4)],
  "b2_keeps_border": sheet["B2"].border.left.style,
  "merged": [str(r) for r in sheet.merged_cells.ranges],
  "width_b": sheet.column_dimensions["B"].width,
  "freeze": sheet.freeze_panes,
  "conditional": [str(r.sqref) for r in sheet.conditional_formatting],
  "title_bold": sheet["A1"].font.b,
}))
)py";

TEST(WorkbookWrite, OpenpyxlReadsTheWrittenCellsAndEverythingElseIsKept)
{
    TempDir dir;
    const auto path = MakeStyledWorkbook(dir);
    // Save writes to the same path, so the untouched package has to be copied first to serve as
    // the baseline for DifferingEntries.
    std::filesystem::copy_file(path, dir.path / "original.xlsx");
    {
        // The enclosing block ends the workbook's life before Python opens the file.
        Workbook book = OpenOrFail(path);
        Write(book, 1, 4, 1, NumberCell(3));
        // This text and the next look like a number and a date; both must stay strings, so "00123"
        // keeps its zeros.
        Write(book, 1, 4, 2, TextCell(u"00123"));
        Write(book, 1, 4, 3, TextCell(u"2026-01-02"));
        Write(book, 1, 4, 4, TextCell(u"  both ends  "));
        Write(book, 1, 2, 5, NumberCell(7.25));  // over the formula
        // Emptying a cell takes away its value but not its style: B2 reads as None below and still
        // has its thin border.
        Write(book, 1, 2, 2, EmptyCell());
        Write(book, 1, 6, 6, BooleanCell(true));
        EXPECT_FALSE(book.Saved());
        SaveOrFail(book);
        EXPECT_TRUE(book.Saved());
    }
    const nlohmann::json seen = RunPython(dir, READ_STYLED, {path.string()});
    EXPECT_EQ(seen["values"], nlohmann::json::parse(R"({
        "A4": ["int", 3], "B4": ["str", "00123"], "C4": ["str", "2026-01-02"], "D4": ["str", "  both ends  "],
        "E2": ["float", 7.25], "B2": ["NoneType", null], "F6": ["bool", true]})"));
    // Row 3 is the existing row whose look serves as the pattern; row 4 is the one written above.
    EXPECT_EQ(seen["looks"][0], nlohmann::json::parse(R"([["thin", "Arial", true], ["thin", "Arial", true],
                                                           ["thin", "Arial", true], ["thin", "Arial", true]])"));
    EXPECT_EQ(seen["looks"][1], seen["looks"][0]);  // the new row continues the table
    EXPECT_EQ(seen["b2_keeps_border"], "thin");
    EXPECT_EQ(seen["merged"], nlohmann::json::parse(R"(["A1:D1"])"));
    EXPECT_EQ(seen["width_b"], 30);
    EXPECT_EQ(seen["freeze"], "A3");
    EXPECT_EQ(seen["conditional"], nlohmann::json::parse(R"(["A2:A100"])"));
    EXPECT_EQ(seen["title_bold"], true);
    // The edited sheet's part is the one entry allowed to differ. New texts therefore cannot have
    // been added to a shared string table, nor new looks to the styles part.
    EXPECT_EQ(DifferingEntries(dir, dir.path / "original.xlsx", path),
              std::vector<std::string>{"xl/worksheets/sheet1.xml"});
}

// Takes row order, cell order, spans and dimension from the raw XML by regular expression, since
// openpyxl's cell values don't show them. The calc chain is searched for in the entry names and in
// the two parts that could still refer to it.
constexpr std::string_view READ_HAND_MADE = R"py(
import json, re, sys, zipfile
from openpyxl import load_workbook
package = zipfile.ZipFile(sys.argv[1])
sheet_xml = package.read("xl/worksheets/sheet2.xml").decode()
data = load_workbook(sys.argv[1])["Data"]
print(json.dumps({
  "calc_chain_named": [n for n in package.namelist() if "calcChain" in n]
                      + [p for p in ("[Content_Types].xml", "xl/_rels/workbook.xml.rels")
                         if "calcChain" in package.read(p).decode()],
  "dimension": re.search(r'<dimension ref="([^"]*)"', sheet_xml).group(1),
  "rows": [int(r) for r in re.findall(r'<row r="(\d+)"', sheet_xml)],
  "row1_cells": re.findall(r'<c r="([A-Z]+)1"', sheet_xml),
  "row1_spans": re.search(r'<row r="1"[^>]*>', sheet_xml).group(0),
  "k": [data["K1"].value, data["K2"].value, data["G1"].value],
  "new": [data["C3"].value, data["M1"].value, data["B9"].value],
}))
)py";

TEST(WorkbookWrite, OverwrittenFormulasLeaveNoDanglingReferencesAndRowsStayInOrder)
{
    TempDir dir;
    const auto path = MakeHandMadeWorkbook(dir);
    std::filesystem::copy_file(path, dir.path / "original.xlsx");
    {
        Workbook book = OpenOrFail(path);
        // G1 held a formula with a cached result of 85; a plain 1 must replace both.
        Write(book, 2, 1, 7, NumberCell(1));         // plain formula
        Write(book, 2, 1, 11, TextCell(u"master"));  // first cell of the shared formula
        Write(book, 2, 3, 3, TextCell(u"between"));  // a new row between rows
        Write(book, 2, 1, 13, NumberCell(13));       // beyond the row's spans
        Write(book, 2, 9, 2, NumberCell(9));         // a new last row
        SaveOrFail(book);
    }
    const nlohmann::json seen = RunPython(dir, READ_HAND_MADE, {path.string()});
    // The calculation chain lists formula cells, so it must not go on naming cells whose formulas
    // were overwritten. Here it is gone along with its content type and relationship.
    EXPECT_EQ(seen["calc_chain_named"], nlohmann::json::array());
    // Grown to fit the new cells: column 13 is M, from M1, and row 9 comes from B9.
    EXPECT_EQ(seen["dimension"], "A1:M9");
    EXPECT_EQ(seen["rows"], nlohmann::json::parse("[1, 2, 3, 9]"));
    // L is missing because column 12 was never written; M1 follows K1 directly without filler
    // cells.
    EXPECT_EQ(seen["row1_cells"], nlohmann::json::parse(R"(["A","B","C","D","E","F","G","H","I","J","K","M"])"));
    // The spans attribute is an optional hint. M1 lies beyond the old one, so the row must not
    // keep a stale range.
    EXPECT_EQ(seen["row1_spans"].get<std::string>().find("spans"), std::string::npos);
    // K2 keeps its last result as a value instead of naming a formula that is gone.
    EXPECT_EQ(seen["k"], nlohmann::json::parse(R"(["master", 2, 1])"));
    EXPECT_EQ(seen["new"], nlohmann::json::parse(R"(["between", 13, 9])"));
    // xl/calcChain.xml counts as differing because it exists in the original package alone.
    EXPECT_EQ(DifferingEntries(dir, dir.path / "original.xlsx", path),
              (std::vector<std::string>{"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "xl/calcChain.xml",
                                        "xl/worksheets/sheet2.xml"}));
}

TEST(WorkbookWrite, TextsComeBackExactly)
{
    // The samples cover number, date and formula lookalikes, outer whitespace, characters XML 1.0
    // cannot hold, and literal text shaped like an _xHHHH_ escape. "_x0041_ stays" must not come
    // back as "A stays". The text with a NUL needs its length given, 3 + 1 + 6 = 10, or it would
    // end after "nul".
    const Text texts[] = {u"00123",
                          u"2026-01-02",
                          u" lead",
                          u"trail\t",
                          u"计量器具 ✓ \U0001F600",
                          u"_x0041_ stays",
                          u"bell\u0007 and\r\nline",
                          u"1E5",
                          u"TRUE",
                          u"=A1",
                          u"not characters: \uFFFE \uFFFF",
                          u"lone surrogates: \xD800 \xDC00 \xDC00\xD800 end \xD800",
                          u"_x005F_x0041_ _xD800_ _x000D_",
                          Text(u"nul\0inside", 10),
                          u"\r\rCRs\r"};
    TempDir dir;
    auto created = Workbook::Create();
    ASSERT_TRUE(created.Ok());
    Workbook& book = created.Value();
    // Each text goes to column A, at the row given by its place in the array, counted from 1; the
    // reading loop below relies on the same order.
    for (std::int32_t row = 1; const Text& text : texts) Write(book, 1, row++, 1, TextCell(text));
    const WorkbookStatus saved = book.SaveAs(dir.path / "texts.xlsx");
    ASSERT_TRUE(saved.Ok()) << TextToUtf8(saved.Error().message);
    book.Close();
    // Reading back with the same class could hide bad XML, such as a raw U+0007, so the parts are
    // checked for well-formedness separately.
    EXPECT_EQ(PartsNotWellFormed(dir, dir.path / "texts.xlsx"), std::vector<std::string>{});

    Workbook reopened = OpenOrFail(dir.path / "texts.xlsx");
    for (std::int32_t row = 1; const Text& text : texts)
        EXPECT_EQ(reopened.ReadCell(1, row++, 1).Value(), TextCell(text)) << TextToUtf8(text);
}

// Cells holding a second value element after their first: the hand-made workbook's second sheet
// with such cells, once as they are and once after a raw line end.
constexpr std::string_view CELLS_WITH_TWO_VALUES = R"py(
import sys, zipfile
source = zipfile.ZipFile(sys.argv[1])
for name, gap in [("plain", b""), ("raw-line-end", b"\r\n")]:
    sheet = (b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + gap +
             b'<row r="2"><c r="A2" t="inlineStr"><is><t>first</t></is><is><t>second</t></is></c>'
             b'<c r="B2"><v>1</v><v>2</v></c><c r="C2" t="inlineStr"><is><t>a</t></is><is><t>b</t></is></c>'
             b'<c r="D2"><v>1</v><v>2</v></c></row></sheetData></worksheet>')
    with zipfile.ZipFile(sys.argv[2] + "/" + name + ".xlsx", "w", zipfile.ZIP_DEFLATED) as out:
        for entry in source.namelist():
            out.writestr(entry, sheet if entry == "xl/worksheets/sheet2.xml" else source.read(entry))
print("null")
)py";

// Both packages get the same four writes, so the raw line end after sheetData is the single
// difference between the runs. It matters because XML parsers turn CR LF into LF, making parsed
// text shorter than the bytes in the file.
TEST(WorkbookWrite, AWrittenCellKeepsNoEarlierValueBehindTheNewOne)
{
    TempDir dir;
    RunPython(dir, CELLS_WITH_TWO_VALUES, {MakeHandMadeWorkbook(dir).string(), dir.path.string()});
    for (const char* name : {"plain", "raw-line-end"}) {
        const auto path = dir.path / (std::string(name) + ".xlsx");
        {
            Workbook book = OpenOrFail(path);
            // The four writes cover text over text, text over a number, nothing over text, and a
            // number over a number. A second element left in place would show up on reading, for
            // example the old 2 behind the new 7 in D2.
            Write(book, 2, 2, 1, TextCell(u"new"));
            Write(book, 2, 2, 2, TextCell(u"text"));
            Write(book, 2, 2, 3, EmptyCell());
            Write(book, 2, 2, 4, NumberCell(7));
            SaveOrFail(book);
        }
        Workbook reopened = OpenOrFail(path);
        EXPECT_EQ(reopened.ReadCell(2, 2, 1).Value(), TextCell(u"new")) << name;
        EXPECT_EQ(reopened.ReadCell(2, 2, 2).Value(), TextCell(u"text")) << name;
        EXPECT_EQ(reopened.ReadCell(2, 2, 3).Value(), EmptyCell()) << name;
        EXPECT_EQ(reopened.ReadCell(2, 2, 4).Value(), NumberCell(7)) << name;
    }
}

TEST(WorkbookWrite, ANewWorkbookIsSavedUnderAName)
{
    TempDir dir;
    auto created = Workbook::Create();
    ASSERT_TRUE(created.Ok());
    Workbook& book = created.Value();
    EXPECT_EQ(book.Worksheets()[0].name, u"Sheet1");
    EXPECT_EQ(book.FullName(), u"");
    Write(book, 1, 2, 3, TextCell(u"台账"));
    // A created workbook has no path yet, so Save has nowhere to write and must report an error;
    // SaveAs below supplies the name.
    EXPECT_EQ(book.Save().Error().kind, WorkbookErrorKind::WriteFailed);

    const auto path = dir.path / "新.xlsx";
    ASSERT_TRUE(book.SaveAs(path).Ok());
    // SaveAs also makes the path the workbook's own: full name, folder and name now derive from
    // it, with the non-ASCII file name intact.
    EXPECT_EQ(book.FullName(), Utf8ToText(path.string()));
    EXPECT_EQ(book.Folder(), Utf8ToText(dir.path.string()));
    EXPECT_EQ(book.Name(), u"新.xlsx");
    EXPECT_TRUE(book.Saved());
    const nlohmann::json seen = RunPython(dir, R"py(
import json, sys
from openpyxl import load_workbook
book = load_workbook(sys.argv[1])
print(json.dumps([book.sheetnames, book.active["C2"].value]))
)py",
                                          {path.string()});
    EXPECT_EQ(seen, nlohmann::json::parse(R"([["Sheet1"], "台账"])"));
}

TEST(WorkbookWrite, SavingKeepsThePermissionsAndLeavesNoTemporaryFile)
{
    TempDir dir;
    auto created = Workbook::Create();
    ASSERT_TRUE(created.Ok());
    const auto path = dir.path / "ledger.xlsx";
    ASSERT_TRUE(created.Value().SaveAs(path).Ok());
    created.Value().Close();
    // Read and write for the owner plus read for the group is 0640. With the common umask 022 a
    // new file gets 0644, so a save that replaced the file without carrying its mode over would be
    // noticed.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    {
        Workbook book = OpenOrFail(path);
        Write(book, 1, 1, 1, NumberCell(5));
        SaveOrFail(book);
        Write(book, 1, 1, 1, NumberCell(6));  // a second save starts from the first one's result
        SaveOrFail(book);
    }
    struct stat saved;
    ASSERT_EQ(stat(path.c_str(), &saved), 0);
    // The mask 07777 drops the file type bits from st_mode and keeps the permission bits: 0400 +
    // 0200 + 0040 = 0640.
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.insert(entry.path().filename());
    // The lock file beside the workbook is expected to remain after the workbook is gone; a
    // further name would be a leftover of saving.
    EXPECT_EQ(names, (std::set<std::string>{"ledger.xlsx", ".ledger.xlsx.lock"}));
    // Reads 6, the value of the second save, not 5 from the first.
    EXPECT_EQ(OpenOrFail(path).ReadCell(1, 1, 1).Value(), NumberCell(6));
}

}  // namespace
