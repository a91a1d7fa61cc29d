/*
 * Makes, changes and inspects xlsx files by running short Python scripts in a child process.
 * RunPython writes a script into the test's temporary directory, runs it with paths and values as
 * its arguments, and parses its output as JSON. So a script must print exactly one JSON value, and
 * those that only write a file print null. A failed run is recorded as a gtest failure inside
 * RunPython, and the functions that return lists then fall back to a fixed value. Some scripts use
 * openpyxl, while others work on the zip package directly.
 */
#include "tests/support/python_workbooks.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/run_program.h"

namespace {

// The scripts that import openpyxl need it installed for this very interpreter.
constexpr const char* PYTHON = "/usr/bin/python3";

// One sheet, "Ledger", with a title merged over A1:D1, bordered italic cells in A2:D3, a column
// width and a conditional fill on A2:A100. Freezing at A3 keeps rows 1 and 2 in view. openpyxl
// does not calculate, so the formula in E2 is saved without a result.
constexpr std::string_view STYLED_WORKBOOK = R"py(
import sys
from openpyxl import Workbook
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Border, Font, PatternFill, Side

book = Workbook()
sheet = book.active
sheet.title = "Ledger"
sheet["A1"] = "Title"
sheet["A1"].font = Font(bold=True, size=14)
sheet.merge_cells("A1:D1")
thin = Side(style="thin")
for row, values in ((2, [1, "a", True, 2.5]), (3, [2, "b", False, 3.5])):
    for column, value in enumerate(values, start=1):
        cell = sheet.cell(row=row, column=column, value=value)
        cell.border = Border(left=thin, right=thin, top=thin, bottom=thin)
        cell.font = Font(name="Arial", italic=True)
sheet["E2"] = "=A2*2"
sheet.column_dimensions["B"].width = 30
sheet.freeze_panes = "A3"
sheet.conditional_formatting.add("A2:A100", CellIsRule(operator="greaterThan", formula=["5"],
                                  fill=PatternFill(fill_type="solid", start_color="FFFF0000")))
book.save(sys.argv[1])
print("null")
)py";

// Spelled out part by part to fix the exact XML. activeTab counts from 0, so "Data" is the active
// sheet, and its relationship target is absolute where that of "Cover" is relative. Row 1 of
// "Data" holds one kind of cell after another: C1 is rich text reading "rich text", whose phonetic
// "X" is no part of the value, J1 holds an escaped carriage return, and I1 has a style but no
// value. G1 stores 85 for 42.5 * 2. K2 shares the formula of K1, shifted one row to A2+1, hence
// its 2.
constexpr std::string_view HAND_MADE_WORKBOOK = R"py(
import sys, zipfile
MAIN = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
overrides = [("/xl/workbook.xml", "sheet.main+xml"), ("/xl/worksheets/sheet1.xml", "worksheet+xml"),
             ("/xl/worksheets/sheet2.xml", "worksheet+xml"), ("/xl/sharedStrings.xml", "sharedStrings+xml"),
             ("/xl/styles.xml", "styles+xml"), ("/xl/calcChain.xml", "calcChain+xml")]
parts = {
  "[Content_Types].xml": HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    + "".join(f'<Override PartName="{p}" ContentType="{CT}{t}"/>' for p, t in overrides) + "</Types>",
  "_rels/.rels": HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
  "xl/workbook.xml": HEAD + f'<workbook {MAIN} xmlns:r="{REL}"><bookViews><workbookView activeTab="1"/></bookViews>'
    '<sheets><sheet name="Cover" sheetId="1" r:id="rId1"/><sheet name="Data" sheetId="2" r:id="rId2"/></sheets>'
    '<calcPr calcId="191029"/></workbook>',
  "xl/_rels/workbook.xml.rels": HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
    f'<Relationship Id="rId2" Type="{REL}/worksheet" Target="/xl/worksheets/sheet2.xml"/>'
    f'<Relationship Id="rId3" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
    f'<Relationship Id="rId4" Type="{REL}/styles" Target="styles.xml"/>'
    f'<Relationship Id="rId5" Type="{REL}/calcChain" Target="calcChain.xml"/></Relationships>',
  "xl/styles.xml": HEAD + f'<styleSheet {MAIN}><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>'
    '<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs></styleSheet>',
  "xl/sharedStrings.xml": HEAD + f'<sst {MAIN} count="3" uniqueCount="3"><si><t>plain</t></si>'
    '<si><r><rPr><b/></rPr><t>ri</t></r><r><t xml:space="preserve">ch text</t></r><rPh sb="0" eb="1"><t>X</t></rPh></si>'
    '<si><t>line_x000D_break</t></si></sst>',
  "xl/worksheets/sheet1.xml": HEAD + f'<worksheet {MAIN}><dimension ref="A1"/><sheetData>'
    '<row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>',
  "xl/worksheets/sheet2.xml": HEAD + f'<worksheet {MAIN}><dimension ref="A1:K2"/><sheetData>'
    '<row r="1" spans="1:11"><c r="A1"><v>42.5</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c>'
    '<c r="D1" t="inlineStr"><is><t xml:space="preserve"> inline </t></is></c><c r="E1" t="b"><v>1</v></c>'
    '<c r="F1" t="e"><v>#N/A</v></c><c r="G1"><f>A1*2</f><v>85</v></c>'
    '<c r="H1" t="str"><f>B1&amp;"!"</f><v>plain!</v></c><c r="I1" s="1"/><c r="J1" t="s"><v>2</v></c>'
    '<c r="K1"><f t="shared" ref="K1:K2" si="0">A1+1</f><v>43.5</v></c></row>'
    '<row r="2" spans="1:11"><c r="A2"><v>1</v></c><c r="K2"><f t="shared" si="0"/><v>2</v></c></row>'
    '</sheetData></worksheet>',
  "xl/calcChain.xml": HEAD + f'<calcChain {MAIN}><c r="G1" i="2"/><c r="H1"/><c r="K1"/><c r="K2"/></calcChain>',
}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as package:
    for name, xml in parts.items():
        package.writestr(name, xml)
print("null")
)py";

// Compares the unpacked bytes entry by entry, so a different order, time stamp or compression does
// not count. An entry found in only one package counts as differing, and those tests come first
// because read would raise for a missing name. The names come out sorted.
constexpr std::string_view DIFFERING_ENTRIES = R"py(
import json, sys, zipfile
before, after = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
names = sorted(set(before.namelist()) | set(after.namelist()))
print(json.dumps([n for n in names if n not in before.namelist() or n not in after.namelist()
                  or before.read(n) != after.read(n)]))
)py";

// Parses the entries ending in .xml or .rels and passes over the others. Each error is caught on
// its own, so one broken part does not hide the next; an empty list means that all of them parsed.
constexpr std::string_view PARTS_NOT_WELL_FORMED = R"py(
import json, sys, zipfile
from xml.dom import minidom
refused = []
package = zipfile.ZipFile(sys.argv[1])
for name in package.namelist():
    if name.endswith((".xml", ".rels")):
        try:
            minidom.parseString(package.read(name))
        except Exception as error:
            refused.append(f"{name}: {error}")
print(json.dumps(refused))
)py";

// Reads all entries before reopening the path, because mode "w" empties the file. In the chosen
// part the XML declaration is replaced, and numeric references from 0x80 up become characters:
// &#233; turns into the letter itself, while &#38; stays, since a bare ampersand would break the
// markup. Characters that the encoding lacks are written as references again. The other entries
// keep their data, and a part name that matches nothing changes no content.
constexpr std::string_view REENCODE_PART = R"py(
import re, sys, zipfile
path, part, encoding, declared = sys.argv[1:5]
with zipfile.ZipFile(path) as package:
    entries = [(info, package.read(info.filename)) for info in package.infolist()]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
    for info, data in entries:
        if info.filename == part:
            body = re.sub(r"^<\?xml[^>]*\?>\s*", "", data.decode("utf-8"))
            # openpyxl writes characters beyond ASCII as references: make them bytes of the encoding.
            body = re.sub(r"&#(\d+);", lambda m: chr(int(m[1])) if int(m[1]) >= 0x80 else m[0], body)
            head = f'<?xml version="1.0" encoding="{declared or encoding}" standalone="yes"?>\n'
            # A codec named with its byte order writes no byte order mark: the part gets one all the same.
            if encoding.lower().endswith(("-le", "-be")): head = "\ufeff" + head
            data = (head + body).encode(encoding, errors="xmlcharrefreplace")
        package.writestr(info, data)
print("null")
)py";

// Opens the workbook if the path exists and otherwise starts a new one, then sets cells on the
// active sheet only. The keys are addresses such as "B2"; a JSON null empties the cell, and
// openpyxl takes a string that starts with "=" as a formula.
constexpr std::string_view SET_CELLS = R"py(
import json, os, sys
from openpyxl import Workbook, load_workbook
book = load_workbook(sys.argv[1]) if os.path.exists(sys.argv[1]) else Workbook()
for address, value in json.loads(sys.argv[2]).items():
    book.active[address] = value
book.save(sys.argv[1])
print("null")
)py";

// Rows and columns count from 1 and both ends are included: arguments 2, 3, 2 give [[A2, B2], [A3,
// B3]]. An empty cell becomes null. Formulas come back as their text, because the workbook is
// loaded without data_only. A date would make json.dumps raise and so fail the run.
constexpr std::string_view READ_CELLS = R"py(
import json, sys
from openpyxl import load_workbook
sheet = load_workbook(sys.argv[1]).active
first, last, columns = (int(a) for a in sys.argv[2:5])
print(json.dumps([[sheet.cell(r, c).value for c in range(1, columns + 1)] for r in range(first, last + 1)]))
)py";

}  // namespace

// Null is both the normal result of a script that only writes and the result of a failed run; the
// recorded gtest failure tells them apart.
nlohmann::json RunPython(const TempDir& dir, std::string_view script, const std::vector<std::string>& arguments)
{
    // Shared by all calls in the process, so each script gets its own file name, as in script-1.py
    // and script-2.py. Being atomic, it also keeps calls from several threads apart.
    static std::atomic<int> scripts{0};
    const auto file = dir.Write("script-" + std::to_string(++scripts) + ".py", script);
    std::vector<std::string> command{PYTHON, file.string()};
    // The script sees these from sys.argv[1] on, in this order, because sys.argv[0] is its own
    // path.
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProgramRun run = RunProgram(command);
    // ADD_FAILURE marks the test as failed but lets it run on, so callers must cope with the null.
    if (run.exitCode != 0) {
        ADD_FAILURE() << "python failed (" << run.exitCode << "):\n" << run.err;
        return nullptr;
    }
    // The last argument turns exceptions off: bad output gives a discarded value instead. That
    // value is no array either, so the is_array checks of the callers cover it as well.
    nlohmann::json result = nlohmann::json::parse(run.out, nullptr, false);
    if (result.is_discarded()) ADD_FAILURE() << "python printed no JSON:\n" << run.out;
    return result;
}

// The path is returned even if the script failed, so the file may be absent then. The name is
// fixed: a second call with the same directory overwrites the first workbook.
std::filesystem::path MakeStyledWorkbook(const TempDir& dir)
{
    const auto path = dir.path / "styled.xlsx";
    RunPython(dir, STYLED_WORKBOOK, {path.string()});
    return path;
}

std::filesystem::path MakeTwoSheetWorkbook(const TempDir& dir)
{
    // The space in the name means that whatever handles this path has to cope with one.
    const auto path = dir.path / "two sheets.xlsx";
    // Both sheets are empty. "Ledger" is the sheet a new workbook starts with, and it stays the
    // active one, since create_sheet only appends.
    RunPython(dir,
              "import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.title = 'Ledger'\n"
              "wb.create_sheet('Calibrations')\nwb.save(sys.argv[1])\nprint('null')\n",
              {path.string()});
    return path;
}

// Needs nothing beyond Python's standard library, unlike the two makers above, which import
// openpyxl.
std::filesystem::path MakeHandMadeWorkbook(const TempDir& dir)
{
    const auto path = dir.path / "handmade.xlsx";
    RunPython(dir, HAND_MADE_WORKBOOK, {path.string()});
    return path;
}

std::vector<std::string> DifferingEntries(const TempDir& dir, const std::filesystem::path& before,
                                          const std::filesystem::path& after)
{
    const nlohmann::json names = RunPython(dir, DIFFERING_ENTRIES, {before.string(), after.string()});
    // A failed run gives an empty list, the same as two equal packages; only the failure recorded
    // by RunPython shows the difference.
    return names.is_array() ? names.get<std::vector<std::string>>() : std::vector<std::string>{};
}

std::vector<std::string> PartsNotWellFormed(const TempDir& dir, const std::filesystem::path& path)
{
    const nlohmann::json refused = RunPython(dir, PARTS_NOT_WELL_FORMED, {path.string()});
    // A failed run gives one made-up entry instead of an empty list, so a test that expects no
    // refused parts cannot pass on it.
    return refused.is_array() ? refused.get<std::vector<std::string>>() : std::vector<std::string>{"not checked"};
}

// Rewrites the package in place. The encoding must be a name that Python knows, and an empty
// declared makes the XML declaration name that same encoding. With "utf-16-le" and "UTF-16", the
// part says UTF-16 and holds little-endian bytes after a byte order mark.
void ReencodePart(const TempDir& dir, const std::filesystem::path& path, const std::string& part,
                  const std::string& encoding, const std::string& declared)
{
    RunPython(dir, REENCODE_PART, {path.string(), part, encoding, declared});
}

// The cells must be a JSON object from address to value, such as {"A1": 5, "B2": "x"}, because the
// script walks its items. It travels as a single argument.
void SetCellsWithOpenpyxl(const TempDir& dir, const std::filesystem::path& path, const nlohmann::json& cells)
{
    RunPython(dir, SET_CELLS, {path.string(), cells.dump()});
}

nlohmann::json CellsReadByOpenpyxl(const TempDir& dir, const std::filesystem::path& path, int firstRow, int lastRow,
                                   int lastColumn)
{
    // The order must match the way the script unpacks its arguments: first row, last row, number
    // of columns. They are passed as text and turned back into integers there.
    return RunPython(dir, READ_CELLS,
                     {path.string(), std::to_string(firstRow), std::to_string(lastRow), std::to_string(lastColumn)});
}
