/*
 * Makes broken copies of one good workbook and checks that opening each is refused with an error
 * that names the file, while its bytes stay as they were. An embedded Python script writes the
 * copies, one damage each; the C++ test then walks a list of the same names, so a new damage needs
 * an entry in both. A second test takes paths that lead to no workbook at all, which must be told
 * apart from damage and leave nothing behind.
 */
#include <gtest/gtest.h>

#include "platform/xlsx/workbook.h"
#include "tests/support/files.h"
#include "tests/support/python_workbooks.h"

namespace {
// Copies of the hand-made workbook, each damaged in one way, named after the damage.
constexpr std::string_view DAMAGE = R"py(
import sys, zipfile
source = zipfile.ZipFile(sys.argv[1])
def copy(name, skip=None, replace=None):
    with zipfile.ZipFile(sys.argv[2] + "/" + name + ".xlsx", "w", zipfile.ZIP_DEFLATED) as out:
        for entry in source.namelist():
            if entry == skip: continue
            out.writestr(entry, replace[1] if replace and replace[0] == entry else source.read(entry))
copy("no-content-types", skip="[Content_Types].xml")
copy("no-workbook", skip="xl/workbook.xml")
copy("no-sheet", skip="xl/worksheets/sheet2.xml")
copy("bad-sheet-xml", replace=("xl/worksheets/sheet2.xml", b"<worksheet><sheetData><row>"))
copy("bad-shared-strings", replace=("xl/sharedStrings.xml", b"<sst><si><t>x</si></sst>"))
copy("end-tag-after-a-plain-item", replace=("xl/sharedStrings.xml", b"<sst><si><t>x</t></si></t></sst>"))
for name, rows in [("rows-out-of-order", b'<row r="3"/><row r="2"/>'), ("row-repeated", b'<row r="2"/><row r="2"/>'),
                   ("unnumbered-row-repeating-a-number", b'<row r="2"/><row/><row r="3"/>'),
                   ("row-number-not-a-number", b'<row r="2x"/>'),
                   ("cells-out-of-order", b'<row r="2"><c r="B2"/><c r="A2"/></row>'),
                   ("cell-repeated", b'<row r="2"><c r="A2"/><c/><c r="B2"/></row>'),
                   ("cell-of-another-row", b'<row r="2"><c r="A3"/></row>'),
                   ("zero-byte", b'<row r="2"><c r="A2" t="str"><v>a\x00b</v></c></row>')]:
    copy(name, replace=("xl/worksheets/sheet2.xml", b'<worksheet><sheetData>' + rows + b'</sheetData></worksheet>'))
copy("no-sheet-data", replace=("xl/worksheets/sheet2.xml", b'<worksheet><sheetPr/></worksheet>'))
for name, cell in [("bad-attribute", b'<c r="B2" s="1" bad"n"/>'), ("attribute-without-space", b'<c r="B2"s="1"/>'),
                   ("attribute-without-value", b'<c r="B2" t/>'),
                   ("control-character-in-a-name", b'<c r="B2" s\x1d="1"/>'),
                   ("attribute-twice", b'<c r="B2" t="n" t="inlineStr"><v>2</v></c>'),
                   ("instruction-without-target", b'<c r="B2"><v>2<?&#13;x?></v></c>'),
                   ("instruction-target-unended", b'<c r="B2"><v>2<?xmlse/ri a="1"?></v></c>'),
                   ("declaration-inside", b'<c r="B2" t="inlineStr"><is><?xml version="1.0"?><t>x</t></is></c>'), ("end-tag-with-attribute", b'<c r="B2"></c t="n">'),
                   ("end-tag-after-a-plain-cell", b'<c r="B2" t="n"><v>2</v></c></c>')]:
    copy(name, replace=("xl/worksheets/sheet2.xml", b'<worksheet xmlns="http://schemas.openxmlformats.org/'
         b'spreadsheetml/2006/main"><sheetData><row r="2"><c r="A2"><v>1</v></c>' + cell +
         b'<c r="C2"><v>3</v></c></row></sheetData></worksheet>'))
import re
book = source.read("xl/workbook.xml")
ids = re.findall(rb'r:id="([^"]+)"', book)
copy("sheets-sharing-a-part", replace=("xl/workbook.xml", book.replace(b'r:id="' + ids[1] + b'"', b'r:id="' + ids[0] + b'"')))
rels = source.read("xl/_rels/workbook.xml.rels")
copy("sheet-on-the-calculation-chain", replace=("xl/_rels/workbook.xml.rels",
     rels.replace(b'Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"',
                  b'Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain"')))
# A calculation chain is removed when a written cell loses its formula: a relationship of that kind
# that names a part the workbook reads, or a part that is no calculation chain, would take it along.
for name, target in [("chain-names-a-sheet", b"worksheets/sheet2.xml"), ("chain-names-the-strings", b"sharedStrings.xml"),
                     ("chain-names-the-workbook", b"/xl/workbook.xml"), ("chain-that-is-no-chain", b"styles.xml")]:
    copy(name, replace=("xl/_rels/workbook.xml.rels", rels.replace(b'Target="calcChain.xml"', b'Target="' + target + b'"')))
whole = open(sys.argv[1], "rb").read()
open(sys.argv[2] + "/truncated.xlsx", "wb").write(whole[: len(whole) // 2])
open(sys.argv[2] + "/not-a-zip.xlsx", "wb").write(b"certificate ledger, but plain text")
print("null")
)py";

TEST(WorkbookDamage, ADamagedWorkbookIsRefusedAndLeftAsItWas)
{
    TempDir dir;
    // The copies get a folder to themselves, so that the count at the end sees them and what
    // opening them adds, and nothing else the test makes.
    const auto damaged = dir.path / "damaged";
    std::filesystem::create_directory(damaged);
    RunPython(dir, DAMAGE, {MakeHandMadeWorkbook(dir).string(), damaged.string()});

    // The order is free, but each name must be one the script writes, and a copy without a name
    // here would upset the count at the end. Some of the damage shows only once positions are
    // counted: in "unnumbered-row-repeating-a-number" the plain row after row 2 is row 3, which
    // the next one claims again, and in "cell-repeated" the plain cell after A2 is B2, which then
    // comes a second time.
    const char* names[] = {"no-content-types",
                           "no-workbook",
                           "no-sheet",
                           "bad-sheet-xml",
                           "bad-shared-strings",
                           "end-tag-after-a-plain-item",
                           "rows-out-of-order",
                           "row-repeated",
                           "unnumbered-row-repeating-a-number",
                           "row-number-not-a-number",
                           "cells-out-of-order",
                           "cell-repeated",
                           "cell-of-another-row",
                           "zero-byte",
                           "no-sheet-data",
                           "truncated",
                           "not-a-zip",
                           "bad-attribute",
                           "attribute-without-space",
                           "attribute-without-value",
                           "control-character-in-a-name",
                           "attribute-twice",
                           "instruction-without-target",
                           "instruction-target-unended",
                           "declaration-inside",
                           "end-tag-with-attribute",
                           "end-tag-after-a-plain-cell",
                           "sheets-sharing-a-part",
                           "sheet-on-the-calculation-chain",
                           "chain-names-a-sheet",
                           "chain-names-the-strings",
                           "chain-names-the-workbook",
                           "chain-that-is-no-chain"};
    for (const char* name : names) {
        const auto path = damaged / (std::string(name) + ".xlsx");
        const std::string before = BytesOf(path);
        // No copy is meant to be empty. Stopping here keeps the comparison at the end of the round
        // from setting nothing against nothing.
        ASSERT_FALSE(before.empty()) << name;
        const auto opened = Workbook::Open(path);
        // ASSERT rather than EXPECT, because the next lines read Error(), which belongs to a
        // failed result. The price is that the names after the first one wrongly accepted are not
        // tried.
        ASSERT_FALSE(opened.Ok()) << name;
        EXPECT_EQ(opened.Error().kind, WorkbookErrorKind::Unreadable) << name;
        const std::string message = TextToUtf8(opened.Error().message);
        // The path and the fixed words must stand together in the message. The reason that follows
        // the colon is not compared, so its wording may change freely.
        EXPECT_NE(message.find(path.string() + " cannot be read: "), std::string::npos) << message;
        // Compares contents only. A file left beside the workbook is caught by the count after the
        // loop.
        EXPECT_EQ(BytesOf(path), before) << name;
    }
    // Counted when each `opened` has gone out of scope, so a lock file counts only if it outlives
    // the result that made it. The 33 names must give 66 entries; one too many or one too few
    // fails alike.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(damaged)) left.push_back(entry.path().filename());
    // Each workbook and the lock file that its opening made, which stays; no temporary file.
    EXPECT_EQ(left.size(), 2 * std::size(names)) << "a temporary file stays behind";
}

// Tries a name that is not in the folder and then the folder itself: both must come back as
// NotFound, not as Unreadable. The message is turned into UTF-8 before the search, since the first
// path holds Chinese characters that must come through whole.
TEST(WorkbookDamage, AMissingWorkbookIsNamed)
{
    TempDir dir;
    for (const auto& path : {dir.path / "计量器具检定校准台账.xlsx", dir.path})  // nothing there; a folder
    {
        const auto opened = Workbook::Open(path);
        ASSERT_FALSE(opened.Ok());
        EXPECT_EQ(opened.Error().kind, WorkbookErrorKind::NotFound);
        EXPECT_NE(TextToUtf8(opened.Error().message).find(path.string()), std::string::npos);
    }
    // Unlike a damaged workbook, a missing one gets no lock file: the folder must be as empty
    // after both attempts as it was before them.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

}  // namespace
