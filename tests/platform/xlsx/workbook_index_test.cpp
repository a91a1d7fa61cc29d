// The row index over a sheet's bytes: ledgers as spreadsheet programs save them read and appended
// to with everything not written kept byte for byte, and rows in every form the format allows
// (numbered or not, empty, with comments between them) read and written right.
#include <gtest/gtest.h>

#include "platform/xlsx/workbook.h"
#include "platform/xlsx/xlsx_package.h"
#include "tests/support/files.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/run_program.h"

namespace {

constexpr std::int32_t LEDGER_ROWS = 3000;  // a sheet of about 1.2 MB: indexed in halves, its rows compressed ahead
constexpr std::int32_t FIRST_DATA_ROW = 5;
// 5 + 3000 - 1 = 3004, so the tests that append two rows write rows 3005 and 3006.
constexpr std::int32_t LAST_ROW = FIRST_DATA_ROW + LEDGER_ROWS - 1;

// Records a failure without ending the test, since gtest's ASSERT macros cannot be used in a
// function that returns a value. A new empty workbook then stands in for the one that did not
// open, and the caller's own checks go on from there. The message is built only when the check
// fails, so Error() is not asked of a good result.
Workbook OpenOrFail(const std::filesystem::path& path)
{
    auto opened = Workbook::Open(path);
    EXPECT_TRUE(opened.Ok()) << TextToUtf8(opened.Error().message);
    return opened.Ok() ? std::move(opened.Value()) : std::move(Workbook::Create().Value());
}

// Writes to the first sheet of the open workbook. The file on disk has the value only after
// SaveOrFail, so a test that reads the file with Python must save first.
void WriteOrFail(Workbook& book, std::int32_t row, std::int32_t column, const CellValue& value)
{
    const WorkbookStatus written = book.WriteCell(1, row, column, value);
    EXPECT_TRUE(written.Ok()) << TextToUtf8(written.Error().message);
}

void SaveOrFail(Workbook& book)
{
    const WorkbookStatus saved = book.Save();
    EXPECT_TRUE(saved.Ok()) << TextToUtf8(saved.Error().message);
}

// The ledger made by bench/make_ledger_fixtures.py: shared strings, the template's styles.
std::filesystem::path MakeLedger(const TempDir& dir, std::int32_t rows = LEDGER_ROWS)
{
    const auto script = std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "bench" / "make_ledger_fixtures.py";
    const ProgramRun made = RunProgram({"/usr/bin/python3", script.string(), dir.path.string(), std::to_string(rows)});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // The script chooses the file name, so this line must change with it: 3 rows give
    // ledger-openpyxl-3.xlsx.
    return dir.path / ("ledger-openpyxl-" + std::to_string(rows) + ".xlsx");
}

// Fills columns 1, 2 and 10 only. The number is the row's place in the ledger: row 3005 gets 3005
// - 5 + 1 = 3001, as a number, where the rows of the fixture hold theirs as text. Column 2 brings
// characters beyond ASCII and column 10 the ones that XML must escape, so both have to survive the
// way into the file and back.
void AppendRow(Workbook& book, std::int32_t row)
{
    WriteOrFail(book, row, 1, NumberCell(row - FIRST_DATA_ROW + 1));
    WriteOrFail(book, row, 2, TextCell(u"证书 " + Utf8ToText(std::to_string(row)) + u" ✓"));
    WriteOrFail(book, row, 10, TextCell(u"last & <least>"));
}

// Compares the sheet's XML before and after as plain text. The old text up to </sheetData> must
// begin the new sheet, with one change allowed: the dimension moves on from J3004 to J3006 for the
// two added rows. The old text from </sheetData> on must end it, which leaves the new rows no
// place but between the two. Values, borders and fonts are then read from the saved file by
// openpyxl.
constexpr std::string_view READ_APPENDED = R"py(
import json, sys, zipfile
from openpyxl import load_workbook
before, after, last = sys.argv[1], sys.argv[2], int(sys.argv[3])
old = zipfile.ZipFile(before).read("xl/worksheets/sheet1.xml").decode()
new = zipfile.ZipFile(after).read("xl/worksheets/sheet1.xml").decode()
end = old.index("</sheetData>")
kept = old[:end].replace('<dimension ref="A1:J%d"/>' % last, '<dimension ref="A1:J%d"/>' % (last + 2))
sheet = load_workbook(after).active
print(json.dumps({
  "rows_kept": new.startswith(kept), "tail_kept": new.endswith(old[end:]),
  "values": [[sheet.cell(r, c).value for c in (1, 2, 10)] for r in (last, last + 1, last + 2)],
  "borders": [sheet.cell(r, c).border.left.style for r in (last + 1, last + 2) for c in (1, 2, 10)],
  "fonts": [sheet.cell(r, 2).font.name for r in (last, last + 1, last + 2)],
  "dimension": sheet.dimensions,
}))
)py";

TEST(WorkbookIndex, ALedgerWithSharedStringsIsReadAndAppendedToKeepingEveryUnwrittenByte)
{
    TempDir dir;
    const auto pristine = MakeLedger(dir);
    const auto path = dir.path / "ledger.xlsx";
    // The session works on a copy, so that the pristine file is still there to compare against
    // afterwards.
    std::filesystem::copy_file(pristine, path);
    {
        Workbook book = OpenOrFail(path);
        std::int32_t row = FIRST_DATA_ROW;
        // Finds the next free row by walking column 1 down to its first empty cell. Row 5 holds
        // the text "1", hence row - 4, and the walk must stop at 5 + 3000 = 3005.
        for (; book.ReadCell(1, row, 1).Value().kind != CellKind::Empty; ++row)
            ASSERT_EQ(book.ReadCell(1, row, 1).Value(), TextCell(Utf8ToText(std::to_string(row - 4)))) << row;
        EXPECT_EQ(row, FIRST_DATA_ROW + LEDGER_ROWS);
        EXPECT_EQ(book.ReadCell(1, 1, 1).Value(), TextCell(u"计量器具检定校准台账"));
        EXPECT_EQ(book.ReadCell(1, 5, 5).Value(), TextCell(u"证书 JJG-2024-000001"));
        EXPECT_EQ(book.ReadCell(1, LAST_ROW, 9).Value(), TextCell(u"合格"));

        AppendRow(book, row);
        SaveOrFail(book);
        // A second append in the same session starts from the first one's bytes.
        EXPECT_EQ(book.ReadCell(1, row, 10).Value(), TextCell(u"last & <least>"));
        AppendRow(book, row + 1);
        SaveOrFail(book);
    }
    const nlohmann::json seen =
        RunPython(dir, READ_APPENDED, {pristine.string(), path.string(), std::to_string(LAST_ROW)});
    EXPECT_EQ(seen["rows_kept"], true);
    EXPECT_EQ(seen["tail_kept"], true);
    EXPECT_EQ(seen["values"], nlohmann::json::parse(R"([["3000", "器具 90", "批次 60"],
        [3001, "证书 3005 ✓", "last & <least>"], [3002, "证书 3006 ✓", "last & <least>"]])"));
    // Two new rows by three columns. AppendRow hands over values without a style, so the thin
    // borders, and below them the font of row 3004, show that appended cells take on the look of
    // the ledger.
    EXPECT_EQ(seen["borders"], nlohmann::json::parse(R"(["thin", "thin", "thin", "thin", "thin", "thin"])"));
    EXPECT_EQ(seen["fonts"][1], seen["fonts"][0]);
    EXPECT_EQ(seen["fonts"][2], seen["fonts"][0]);
    EXPECT_EQ(seen["dimension"], "A1:J3006");
    // With the sheet as the only part that differs, the shared strings are untouched: the appended
    // texts must stand in the sheet itself.
    EXPECT_EQ(DifferingEntries(dir, pristine, path), std::vector<std::string>{"xl/worksheets/sheet1.xml"});

    // The session's book has gone with its block and its lock with it, so the file can be opened
    // again. It now mixes shared strings with appended text, and both must read back.
    Workbook reopened = OpenOrFail(path);
    EXPECT_EQ(reopened.ReadCell(1, LAST_ROW + 2, 2).Value(), TextCell(u"证书 3006 ✓"));
    EXPECT_EQ(reopened.ReadCell(1, LAST_ROW, 1).Value(), TextCell(u"3000"));
}

// The compressed data of the sheet in the package at `path`.
std::string StoredSheet(const std::filesystem::path& path)
{
    // Fetches the deflated bytes as they lie in the package, without inflating them, since the
    // test is about the compressed form. The package and its reader end with this function, so the
    // result is a copy and not a view. If the package does not open or has no such entry, the
    // failure is recorded and the result is empty.
    const std::string package = BytesOf(path);
    const WorkbookResult<ZipReader> reader = ZipReader::Open(package);
    EXPECT_TRUE(reader.Ok());
    const std::optional<std::string_view> sheet =
        reader.Ok() ? reader.Value().DeflatedData("xl/worksheets/sheet1.xml") : std::nullopt;
    EXPECT_TRUE(sheet.has_value());
    return sheet ? std::string(*sheet) : std::string{};
}

// Whether `stream` holds the bits of `piece` from some bit of its first byte on, on any alignment.
bool HoldsBitsOf(std::string_view stream, std::string_view piece)
{
    // Deflate blocks do not begin on byte boundaries, so a copied block may sit at another bit
    // offset than before. Deflate fills each byte from its lowest bit, so dropping the first bits
    // of `piece` means shifting right and filling up from the low bits of the next byte: with
    // shift 3, the bytes 0xB0 0x05 give 0x16 | 0xA0 = 0xB6.
    for (unsigned shift = 0; shift < 8; ++shift) {
        // One byte shorter than `piece`, whose last byte has no neighbour to fill it up; `piece`
        // must therefore not be empty. At shift 0 the neighbour moves up by 8 bits and falls away
        // in the cast, which leaves the bytes as they were.
        std::string moved(piece.size() - 1, '\0');
        for (std::size_t at = 0; at + 1 < piece.size(); ++at)
            moved[at] = static_cast<char>(static_cast<unsigned char>(piece[at]) >> shift |
                                          static_cast<unsigned char>(piece[at + 1]) << (8 - shift));
        if (stream.find(moved) != std::string_view::npos) return true;
    }
    return false;
}

// A save that leaves the ledger's rows as they were copies their compressed blocks instead of
// compressing them again: from a spreadsheet program's file, then from one it saved itself.
TEST(WorkbookIndex, AnAppendCopiesTheCompressedRowsItLeftAsTheyWere)
{
    TempDir dir;
    const auto path = dir.path / "ledger.xlsx";
    std::filesystem::copy_file(MakeLedger(dir), path);
    // The first round appends row 3005 to the file openpyxl wrote, the second appends row 3006 to
    // the file the first round saved.
    for (std::int32_t row = LAST_ROW + 1; row <= LAST_ROW + 2; ++row) {
        SCOPED_TRACE(row);
        // Taken before the book is opened, because the save puts a new sheet in place of this one.
        const std::string before = StoredSheet(path);
        {
            Workbook book = OpenOrFail(path);
            AppendRow(book, row);
            SaveOrFail(book);
        }
        const std::string after = StoredSheet(path);
        // Looks for 4096 bytes from the middle of the old stream, away from the dimension at its
        // start and the new rows at its end, the two places an append changes. Their bit offset
        // may have moved, so a plain byte search would not do.
        EXPECT_TRUE(HoldsBitsOf(after, std::string_view(before).substr(before.size() / 2, 4096)));
    }
    const nlohmann::json seen = RunPython(dir, R"py(
import json, sys
from openpyxl import load_workbook
sheet = load_workbook(sys.argv[1]).active
print(json.dumps([[sheet.cell(r, c).value for c in (1, 2, 10)] for r in (int(sys.argv[2]) - 1, int(sys.argv[2]), int(sys.argv[2]) + 1)]))
)py",
                                          {path.string(), std::to_string(LAST_ROW + 1)});
    // Finding the old bits is not enough: the stream must also inflate to a proper sheet. Rows
    // 3004 to 3006 lie on both sides of the seam between copied and newly compressed data.
    EXPECT_EQ(seen, nlohmann::json::parse(R"([["3000", "器具 90", "批次 60"],
        [3001, "证书 3005 ✓", "last & <least>"], [3002, "证书 3006 ✓", "last & <least>"]])"));
}

// Replaces the sheet of the workbook at argv[1] with one whose <sheetData> is argv[2].
constexpr std::string_view PUT_SHEET_DATA = R"py(
import sys, zipfile
path, data = sys.argv[1:3]
with zipfile.ZipFile(path) as package:
    entries = [(info, package.read(info.filename)) for info in package.infolist()]
sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
         '<dimension ref="A1:C4"/>' + data + '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75"'
         ' header="0.3" footer="0.3"/></worksheet>')
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
    for info, bytes in entries:
        package.writestr(info, sheet.encode() if info.filename == "xl/worksheets/sheet1.xml" else bytes)
print("null")
)py";

// Each case goes through the same steps: read rows 1 to 4, make the same five writes, save, and
// compare with what openpyxl reads. An absent row, such as row 3, and one that is there but empty,
// such as row 2, must read alike. Where cells have no numbers their order places them, so the
// empty <c/> takes column B and the text after it lands in C1.
TEST(WorkbookIndex, RowsInEveryFormAreReadAndWrittenRight)
{
    const nlohmann::json none = nullptr;
    const struct {
        const char* name;
        const char* sheetData;
        nlohmann::json before;  // rows 1 to 4, columns A to C, as read before the writes
    } cases[] = {
        {"numbered rows and cells",
         "<sheetData>\n<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>c&amp;1</t></is></c>"
         "</row>\n<!-- a comment between rows -->\n<row r=\"2\"/>\n<row r=\"4\" spans=\"1:2\"><c "
         "r=\"A4\"><v><![CDATA[4]]>"
         "</v></c><c r=\"B4\" t=\"str\"><v>x&lt;&#x41;</v></c></row>\n</sheetData>",
         {{1, none, "c&1"}, {none, none, none}, {none, none, none}, {4, "x<A", none}}},
        {"rows and cells without numbers",
         "<sheetData><row><c><v>1</v></c><c/><c t=\"inlineStr\"><is><t>c&amp;1</t></is></c></row><row/>"
         "<row r=\"4\" spans=\"1:2\"><c><v>4</v></c><c t=\"str\"><v>x&lt;A</v></c></row></sheetData>",
         {{1, none, "c&1"}, {none, none, none}, {none, none, none}, {4, "x<A", none}}},
        {"no rows", "<sheetData/>", {{none, none, none}, {none, none, none}, {none, none, none}, {none, none, none}}},
        {"no rows, a slash right after them",
         "<sheetData/>/",
         {{none, none, none}, {none, none, none}, {none, none, none}, {none, none, none}}},
    };
    for (const auto& [name, sheetData, before] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto path = dir.path / "forms.xlsx";
        // openpyxl supplies a complete package to work in. Its "made" cell is gone once the next
        // line replaces the sheet.
        SetCellsWithOpenpyxl(dir, path, {{"A1", "made"}});
        RunPython(dir, PUT_SHEET_DATA, {path.string(), sheetData});
        {
            Workbook book = OpenOrFail(path);
            for (std::int32_t row = 1; row <= 4; ++row) {
                for (std::int32_t column = 1; column <= 3; ++column) {
                    // The workbook counts rows and columns from 1, the JSON arrays from 0. A null
                    // stands for an empty cell, as openpyxl reports one.
                    const nlohmann::json& expected = before[row - 1][column - 1];
                    const CellValue value = book.ReadCell(1, row, column).Value();
                    const CellValue wanted = expected.is_number()   ? NumberCell(expected.get<double>())
                                             : expected.is_string() ? TextCell(Utf8ToText(expected.get<std::string>()))
                                                                    : EmptyCell();
                    EXPECT_EQ(value, wanted) << "row " << row << ", column " << column;
                }
            }
            WriteOrFail(book, 1, 2, TextCell(u"between"));  // inside a row, between its cells
            WriteOrFail(book, 2, 1, NumberCell(2));         // into an empty row
            WriteOrFail(book, 3, 1, TextCell(u"new row"));  // a new row between rows
            WriteOrFail(book, 4, 3, BooleanCell(true));     // beyond the row's spans
            WriteOrFail(book, 6, 1, NumberCell(6));         // a new last row
            SaveOrFail(book);
            // The same book must still read rightly after its own save, here in a row that the
            // file did not have when it was opened.
            EXPECT_EQ(book.ReadCell(1, 3, 1).Value(), TextCell(u"new row"));
        }
        // The expected sheet is the one read at the start plus the five writes, so a neighbour
        // that was moved or lost shows up as a difference.
        nlohmann::json expected = before;
        expected[0][1] = "between";
        expected[1][0] = 2;
        expected[2][0] = "new row";
        expected[3][2] = true;
        // Row 5 was never written and has to stay empty between rows 4 and 6.
        expected.push_back({none, none, none});
        expected.push_back({6, none, none});
        EXPECT_EQ(CellsReadByOpenpyxl(dir, path, 1, 6, 3), expected);
        EXPECT_EQ(PartsNotWellFormed(dir, path), std::vector<std::string>{});

        Workbook reopened = OpenOrFail(path);
        EXPECT_EQ(reopened.ReadCell(1, 1, 2).Value(), TextCell(u"between"));
        EXPECT_EQ(reopened.ReadCell(1, 4, 3).Value(), BooleanCell(true));
        EXPECT_EQ(reopened.ReadCell(1, 6, 1).Value(), NumberCell(6));
    }
}

// Markup that is neither element nor text put inside row 5 of a ledger (argv[2] names which): a
// comment before its cells, a processing instruction or a CDATA section inside a cell.
constexpr std::string_view MARK_ROW_FIVE = R"py(
import json, sys, zipfile
path, form = sys.argv[1:3]
with zipfile.ZipFile(path) as package:
    entries = [(info, package.read(info.filename)) for info in package.infolist()]
old, markup = {"comment in the row": (b'<row r="5">', b'<!-- entered by hand -->'),
               "instruction in a cell": (b'<c r="B5" s="5" t="s">', b'<?by hand?>'),
               "CDATA in a cell": (b'<c r="C5" s="5" t="s">', b'<![CDATA[ ]]>')}[form]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
    for info, data in entries:
        if info.filename == "xl/worksheets/sheet1.xml":
            assert data.count(old) == 1
            data = data.replace(old, old + markup)
        package.writestr(info, data)
print(json.dumps(markup.decode()))
)py";

TEST(WorkbookIndex, MarkupInsideARowNeitherHidesItsCellsNorIsLost)
{
    for (const char* form : {"comment in the row", "instruction in a cell", "CDATA in a cell"}) {
        SCOPED_TRACE(form);
        TempDir dir;
        const auto path = dir.path / "ledger.xlsx";
        // Three ledger rows fill rows 5 to 7, so the checks up to row 8 take in the first free row
        // as well.
        std::filesystem::copy_file(MakeLedger(dir, 3), path);
        // The script finds its place by the exact text of an opening tag, style number included,
        // and stops unless that text is there exactly once. It prints the markup it put in, which
        // the end of the test looks for.
        const std::string markup = RunPython(dir, MARK_ROW_FIVE, {path.string(), form}).get<std::string>();
        // Read after the markup went in and before the book is opened, so the workbook is held to
        // what openpyxl sees in the same bytes.
        nlohmann::json cells = CellsReadByOpenpyxl(dir, path, 5, 8, 3);
        {
            Workbook book = OpenOrFail(path);
            for (std::int32_t row = 5; row <= 8; ++row)
                for (std::int32_t column = 1; column <= 3; ++column) {
                    const nlohmann::json& expected = cells[row - 5][column - 1];
                    EXPECT_EQ(book.ReadCell(1, row, column).Value(),
                              expected.is_null() ? EmptyCell() : TextCell(Utf8ToText(expected.get<std::string>())))
                        << "row " << row << ", column " << column;
                }
            // Empties one cell with an empty text and another with EmptyCell, which must come to
            // the same thing. Together the three writes hit both cells that can hold markup, B5
            // with the instruction and C5 with the CDATA section, and not just their neighbours.
            WriteOrFail(book, 5, 1, TextCell(u""));
            WriteOrFail(book, 5, 3, EmptyCell());
            WriteOrFail(book, 5, 2, TextCell(u"new"));
            EXPECT_EQ(book.ReadCell(1, 5, 1).Value(), EmptyCell());
            EXPECT_EQ(book.ReadCell(1, 5, 3).Value(), EmptyCell());
            SaveOrFail(book);
        }
        cells[0] = {nullptr, "new", nullptr};
        EXPECT_EQ(CellsReadByOpenpyxl(dir, path, 5, 8, 3), cells);
        EXPECT_EQ(PartsNotWellFormed(dir, path), std::vector<std::string>{});
        const nlohmann::json kept = RunPython(dir, R"py(
import json, sys, zipfile
print(json.dumps(sys.argv[2] in zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml").decode()))
)py",
                                              {path.string(), markup});
        // Checks that the markup is still somewhere in the sheet, not that it kept its exact
        // place.
        EXPECT_EQ(kept, true);
        Workbook reopened = OpenOrFail(path);
        EXPECT_EQ(reopened.ReadCell(1, 5, 2).Value(), TextCell(u"new"));
        EXPECT_EQ(reopened.ReadCell(1, 5, 3).Value(), EmptyCell());
    }
}

// Rows without numbers are numbered from the row before them: rows spliced in between keep every
// row where it was.
TEST(WorkbookIndex, RowsSplicedInKeepUnnumberedRowsWhereTheyWere)
{
    TempDir dir;
    const auto path = dir.path / "unnumbered.xlsx";
    SetCellsWithOpenpyxl(dir, path, {{"A1", "made"}});
    // Rows 3 and 7 carry no number and get theirs by following rows 2 and 6. The two cells of row
    // 7 are A7 and B7 by their order alone.
    RunPython(dir, PUT_SHEET_DATA,
              {path.string(),
               "<sheetData><row r=\"2\"><c><v>2</v></c></row><row><c><v>3</v></c></row>"
               "<row r=\"6\"><c><v>6</v></c></row><row><c><v>7</v></c><c><v>7.2</v></c></row>"
               "</sheetData>"});
    {
        Workbook book = OpenOrFail(path);
        EXPECT_EQ(book.ReadCell(1, 3, 1).Value(), NumberCell(3));
        EXPECT_EQ(book.ReadCell(1, 7, 2).Value(), NumberCell(7.2));
        // Covers the three places a new row can go: before the first row, in the gap after the
        // unnumbered row 3, and after the unnumbered last row.
        for (const std::int32_t row : {1, 4, 8}) WriteOrFail(book, row, 1, NumberCell(row));
        // Adds C7 behind two cells without references, in a row without a number.
        WriteOrFail(book, 7, 3, NumberCell(7.3));
        SaveOrFail(book);
    }
    // Row 5 was neither in the file nor written. Its empty line shows that rows 6 and 7 did not
    // move up behind the new row 4.
    EXPECT_EQ(CellsReadByOpenpyxl(dir, path, 1, 8, 3),
              nlohmann::json::parse(R"([[1, null, null], [2, null, null], [3, null, null], [4, null, null],
                  [null, null, null], [6, null, null], [7, 7.2, 7.3], [8, null, null]])"));
}

}  // namespace
