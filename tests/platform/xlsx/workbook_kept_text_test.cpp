// Text that another program stored in a sheet stays what it was after a row is appended: line
// breaks stored as character references or raw, and sheets in encodings other than UTF-8.
#include <gtest/gtest.h>

#include "platform/xlsx/workbook.h"
#include "tests/support/python_workbooks.h"

namespace {

// The scripts below match this against the zip entry's name exactly, so a sheet stored under
// another name would pass through them unchanged.
constexpr const char* SHEET_PART = "xl/worksheets/sheet1.xml";

// Opens `path`, checks that A1 reads as `expected`, writes A2 and saves.
void AppendBelow(const std::filesystem::path& path, const Text& expected)
{
    // The workbook is local to this helper, so it is destroyed before the caller looks at the
    // saved file. A failing ASSERT here returns from the helper only: the calling test still runs
    // its own comparisons, which then usually fail as well.
    auto opened = Workbook::Open(path);
    ASSERT_TRUE(opened.Ok()) << TextToUtf8(opened.Error().message);
    Workbook& book = opened.Value();
    // The arguments are sheet, row and column, counted from 1: (1, 1, 1) is A1 of the first sheet,
    // (1, 2, 1) in the write below is A2, and (1, 1, 2) would be B1.
    EXPECT_EQ(book.ReadCell(1, 1, 1).Value(), TextCell(expected));
    // The text mixes ASCII with Chinese characters on purpose. ISO-8859-1 and windows-1252 have no
    // bytes for them, so the encoding test passes only if the save finds a way to keep characters
    // that the sheet's own encoding cannot hold directly.
    ASSERT_TRUE(book.WriteCell(1, 2, 1, TextCell(u"appended 计量")).Ok());
    const WorkbookStatus saved = book.Save();
    ASSERT_TRUE(saved.Ok()) << TextToUtf8(saved.Error().message);
}

TEST(WorkbookKeptText, CarriageReturnsStoredAsReferencesSurviveAnAppend)
{
    TempDir dir;
    const auto path = dir.path / "crlf.xlsx";
    // openpyxl stores the CR as "&#13;" in the cell's text and in the formula.
    SetCellsWithOpenpyxl(dir, path, nlohmann::json::parse(R"({"A1": "line1\r\nline2", "B1": "=\"a\"&\"\r\n\""})"));

    AppendBelow(path, u"line1\r\nline2");

    // Two rows by two columns are read. B2 was never written, hence the null. In these raw
    // literals the JSON parser turns \r\n into CR LF, while in the u"" literal above the compiler
    // does, so both sides mean the same two characters.
    EXPECT_EQ(CellsReadByOpenpyxl(dir, path, 1, 2, 2),
              nlohmann::json::parse(R"([["line1\r\nline2", "=\"a\"&\"\r\n\""], ["appended 计量", null]])"));
    EXPECT_EQ(PartsNotWellFormed(dir, path), std::vector<std::string>{});
}

// Puts processing instructions with raw line ends before and inside the sheet's data.
constexpr std::string_view ADD_INSTRUCTIONS = R"py(
import sys, zipfile
path, part = sys.argv[1:3]
with zipfile.ZipFile(path) as package:
    entries = [(info, package.read(info.filename)) for info in package.infolist()]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
    for info, data in entries:
        if info.filename == part:
            data = b"<?before a\r\nb\rc?>" + data.replace(b"<sheetData>", b"<sheetData><?inside d\r\ne?>")
        package.writestr(info, data)
print("null")
)py";

// Walks the parsed document depth first and lists each instruction's target and data in document
// order. The XML parser has already turned CR LF and lone CR into LF, so the result shows what a
// reader sees and not the raw bytes.
constexpr std::string_view READ_INSTRUCTIONS = R"py(
import json, sys, zipfile
from xml.dom import minidom
document = minidom.parseString(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))
found = []
def walk(node):
    for child in node.childNodes:
        if child.nodeType == child.PROCESSING_INSTRUCTION_NODE:
            found.append([child.target, child.data])
        walk(child)
walk(document)
print(json.dumps(found))
)py";

TEST(WorkbookKeptText, LineEndsOutsideTextReadAsBefore)
{
    TempDir dir;
    const auto path = dir.path / "instructions.xlsx";
    SetCellsWithOpenpyxl(dir, path, {{"A1", "x"}});
    RunPython(dir, ADD_INSTRUCTIONS, {path.string(), SHEET_PART});
    const nlohmann::json before = RunPython(dir, READ_INSTRUCTIONS, {path.string(), SHEET_PART});
    // Pins the starting point: "a\r\nb\rc" is read as "a\nb\nc". Without this check, instructions
    // that were never inserted would give two empty lists, and the final comparison would pass
    // with nothing tested.
    ASSERT_EQ(before, nlohmann::json::parse(R"([["before", "a\nb\nc"], ["inside", "d\ne"]])"));

    AppendBelow(path, u"x");

    // Compares what a parser reports and not the bytes, so the save may write these line ends raw
    // or as LF, but it may not drop, move or alter an instruction.
    EXPECT_EQ(RunPython(dir, READ_INSTRUCTIONS, {path.string(), SHEET_PART}), before);
}

TEST(WorkbookKeptText, ASheetInAnotherEncodingKeepsItsText)
{
    // Each text uses characters that its encoding can hold. The windows-1252 case needs the euro
    // sign, the dash and the curly quotes: their bytes lie in 0x80 to 0x9F, where ISO-8859-1 has
    // control characters, so a reader that took one encoding for the other would fail here.
    const struct {
        const char* encoding;
        Text text;
    } cases[] = {
        {"utf-16", u"计量器具 é ✓"},
        {"utf-16-be", u"计量器具 é ✓"},
        {"ISO-8859-1", u"café ñ ü"},
        {"windows-1252", u"price €5 – “ok”"},
    };
    for (const auto& [encoding, text] : cases) {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const auto path = dir.path / "encoded.xlsx";
        SetCellsWithOpenpyxl(dir, path, {{"A1", TextToUtf8(text)}});
        ReencodePart(dir, path, SHEET_PART, encoding);

        AppendBelow(path, text);

        // Each inner list holds a single string, so nlohmann builds an array of two one-cell rows.
        // With two strings in every inner list it would build an object of keys and values
        // instead.
        const nlohmann::json expected = {{TextToUtf8(text)}, {"appended 计量"}};
        EXPECT_EQ(CellsReadByOpenpyxl(dir, path, 1, 2, 1), expected);
        EXPECT_EQ(PartsNotWellFormed(dir, path), std::vector<std::string>{});
    }
}

// Raw line ends in a cell's text, as a program that writes its XML by hand leaves them: XML reads
// CR LF and a lone CR as LF, and the bytes stay as they were when another cell is written.
constexpr std::string_view PUT_RAW_LINE_ENDS = R"py(
import sys, zipfile
path, part = sys.argv[1:3]
with zipfile.ZipFile(path) as package:
    entries = [(info, package.read(info.filename)) for info in package.infolist()]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
    for info, data in entries:
        if info.filename == part:
            start = data.index(b'<c r="A1"')
            end = data.index(b"</c>", start) + 4
            data = (data[:start] + b'<c r="A1" t="inlineStr"><is><t>one\r\ntwo\rthree</t></is></c>'
                    b'<c r="B1" t="str"><v>x\ry</v></c>' + data[end:])
        package.writestr(info, data)
print("null")
)py";

TEST(WorkbookKeptText, RawCarriageReturnsReadAsLineFeedsAndStayRaw)
{
    TempDir dir;
    const auto path = dir.path / "raw.xlsx";
    SetCellsWithOpenpyxl(dir, path, {{"A1", "x"}});
    RunPython(dir, PUT_RAW_LINE_ENDS, {path.string(), SHEET_PART});
    {
        // The inner scope destroys this workbook before AppendBelow opens the same path, which
        // would otherwise find the file in use. B1 is checked here because AppendBelow looks at A1
        // only.
        auto opened = Workbook::Open(path);
        ASSERT_TRUE(opened.Ok()) << TextToUtf8(opened.Error().message);
        EXPECT_EQ(opened.Value().ReadCell(1, 1, 2).Value(), TextCell(u"x\ny"));
    }

    AppendBelow(path, u"one\ntwo\nthree");

    // The first value is true only while both raw byte sequences are still in the part, so a save
    // that normalized them to LF or wrote them as character references would turn it false. The
    // other three are the cells as openpyxl reads them.
    const nlohmann::json seen = RunPython(dir, R"py(
import json, sys, zipfile
from openpyxl import load_workbook
sheet = zipfile.ZipFile(sys.argv[1]).read(sys.argv[2])
cells = load_workbook(sys.argv[1]).active
print(json.dumps([b"one\r\ntwo\rthree" in sheet and b"x\ry" in sheet, cells["A1"].value, cells["B1"].value, cells["A2"].value]))
)py",
                                          {path.string(), SHEET_PART});
    EXPECT_EQ(seen, nlohmann::json::parse(R"([true, "one\ntwo\nthree", "x\ny", "appended 计量"])"));
}

TEST(WorkbookKeptText, ASheetInAnEncodingThatCannotBeReadIsRefused)
{
    TempDir dir;
    const auto path = dir.path / "unknown.xlsx";
    SetCellsWithOpenpyxl(dir, path, {{"A1", "ascii"}});
    ReencodePart(dir, path, SHEET_PART, "ascii", "x-no-such-encoding");

    // The refusal has to come from opening itself, before a cell can be read or written, so no
    // text is ever decoded by guesswork and then saved back.
    const auto opened = Workbook::Open(path);
    ASSERT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Error().kind, WorkbookErrorKind::Unreadable);
    const std::string message = TextToUtf8(opened.Error().message);
    // The kind alone does not tell this failure from other unreadable files, so the message must
    // name the encoding.
    EXPECT_NE(message.find("x-no-such-encoding"), std::string::npos) << message;
}

}  // namespace
