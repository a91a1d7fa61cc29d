// The zip container as other programs write it: the forms a workbook may come in open, are saved
// and read back by openpyxl; containers that claim what they do not hold are refused untouched.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/xlsx/workbook.h"
#include "tests/support/files.h"
#include "tests/support/python_workbooks.h"

namespace {

// The hand-made workbook rewritten by python's zipfile in one form per name.
constexpr std::string_view PACKAGES = R"py(
import io, struct, sys, zipfile
source = zipfile.ZipFile(sys.argv[1])
parts = [(name, source.read(name)) for name in source.namelist()]
folder = sys.argv[2]

def write(name, compression=zipfile.ZIP_DEFLATED, comment=b"", special=None, stream=False):
    buffer = io.BytesIO()
    class Unseekable(io.RawIOBase):
        def writable(self): return True
        def write(self, b): return buffer.write(b)
    with zipfile.ZipFile(Unseekable() if stream else buffer, "w", compression) as out:
        for part, data in parts:
            out.writestr(part, data, compress_type=special if special and part == "xl/worksheets/sheet2.xml" else None)
        out.comment = comment
    open(folder + "/" + name + ".xlsx", "wb").write(buffer.getvalue())
    return buffer.getvalue()

write("deflated")
write("stored", zipfile.ZIP_STORED)
write("with-a-comment", comment=b"saved by a scanner station " * 3)
write("with-data-descriptors", stream=True)
limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
zipfile.ZIP64_LIMIT = zipfile.ZIP_FILECOUNT_LIMIT = 0  # every 64-bit record, however small
write("zip64")
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits

def header_of(whole, signature, name_at, part):
    at = whole.find(signature)
    while whole[at + name_at:at + name_at + len(part)] != part:
        at = whole.find(signature, at + 1)
    return at

SHEET = b"xl/worksheets/sheet2.xml"
write("sheet-in-bzip2", special=zipfile.ZIP_BZIP2)
stored = bytearray(write("stored-crc-wrong", zipfile.ZIP_STORED))
at = stored.find(b"<sheetData>", header_of(stored, b"PK\x03\x04", 30, SHEET))
stored[at + 1] ^= 0x20
open(folder + "/stored-crc-wrong.xlsx", "wb").write(stored)

whole = bytearray(write("directory-beyond-the-end"))
end = whole.rfind(b"PK\x05\x06")
whole[end + 16:end + 20] = struct.pack("<I", len(whole) + 1000)
open(folder + "/directory-beyond-the-end.xlsx", "wb").write(whole)

whole = bytearray(write("encrypted-sheet"))
whole[header_of(whole, b"PK\x01\x02", 46, SHEET) + 8] |= 1
open(folder + "/encrypted-sheet.xlsx", "wb").write(whole)

whole = bytearray(write("local-name-differs"))
whole[header_of(whole, b"PK\x03\x04", 30, SHEET) + 30] = ord("X")
open(folder + "/local-name-differs.xlsx", "wb").write(whole)

with zipfile.ZipFile(folder + "/two-entries-of-one-name.xlsx", "w") as out:
    for part, data in parts:
        out.writestr(part, data)
    import warnings
    warnings.simplefilter("ignore")
    out.writestr("xl/styles.xml", b"<styleSheet/>")
print("null")
)py";

// Looks the sheet up by name, while the tests address it as sheet 2. A1 holds the number that was
// there from the start, and B3 is the cell the test writes as row 3, column 2.
constexpr std::string_view READ_BACK = R"py(
import json, sys
from openpyxl import load_workbook
sheet = load_workbook(sys.argv[1])["Data"]
print(json.dumps([sheet["A1"].value, sheet["B3"].value]))
)py";

TEST(WorkbookPackage, TheFormsOtherProgramsWriteOpenAndSave)
{
    TempDir dir;
    // One run writes every package, sound and damaged alike, into the temporary directory, and
    // each test picks its own by name.
    RunPython(dir, PACKAGES, {MakeHandMadeWorkbook(dir).string(), dir.path.string()});
    // "stored" is uncompressed. "with-data-descriptors" is written to a stream that cannot seek,
    // so sizes and checksums follow each part's data instead of standing in its local header.
    // "zip64" comes from lowering zipfile's limits to 0, which forces the 64-bit records on a
    // small file.
    for (const char* name : {"deflated", "stored", "with-a-comment", "with-data-descriptors", "zip64"}) {
        const auto path = dir.path / (std::string(name) + ".xlsx");
        {
            auto opened = Workbook::Open(path);
            ASSERT_TRUE(opened.Ok()) << name << ": " << TextToUtf8(opened.Error().message);
            EXPECT_EQ(opened.Value().ReadCell(2, 1, 1).Value(), NumberCell(42.5)) << name;
            // The form's name is part of the text, so a value read back can only come from the
            // package of this round.
            ASSERT_TRUE(opened.Value().WriteCell(2, 3, 2, TextCell(u"登记 " + Utf8ToText(name))).Ok()) << name;
            const WorkbookStatus saved = opened.Value().Save();
            ASSERT_TRUE(saved.Ok()) << name << ": " << TextToUtf8(saved.Error().message);
        }
        // The expected JSON is joined from pieces: for "stored" it is [42.5, "登记 stored"]. The
        // names hold only letters, digits and hyphens, so they need no escaping.
        EXPECT_EQ(RunPython(dir, READ_BACK, {path.string()}), nlohmann::json::parse(R"([42.5, "登记 )" +
                                                                                    std::string(name) + "\"]"))
            << name;
        EXPECT_EQ(PartsNotWellFormed(dir, path), std::vector<std::string>{}) << name;
    }
}

TEST(WorkbookPackage, AContainerThatClaimsWhatItDoesNotHoldIsRefusedUntouched)
{
    TempDir dir;
    RunPython(dir, PACKAGES, {MakeHandMadeWorkbook(dir).string(), dir.path.string()});
    // Each package departs from a sound one in a single place. For the wrong checksum, one bit of
    // the uncompressed sheet is flipped, so "<sheetData>" becomes "<SheetData>" while the recorded
    // CRC stays. The directory's offset is set 1000 bytes past the file's length. Encryption is
    // only claimed, by bit 0 of the flags in the central directory. The differing name has "X" for
    // "x" in the local header alone. The last one holds the styles part twice.
    const std::pair<const char*, const char*> cases[] = {
        {"sheet-in-bzip2", "the part xl/worksheets/sheet2.xml is compressed in a way this program does not read"},
        {"stored-crc-wrong", "the part xl/worksheets/sheet2.xml is damaged"},
        {"directory-beyond-the-end", "its central directory lies outside the archive"},
        {"encrypted-sheet", "the part xl/worksheets/sheet2.xml is encrypted"},
        {"local-name-differs", "its entry xl/worksheets/sheet2.xml is damaged"},
        {"two-entries-of-one-name", "it holds two entries named xl/styles.xml"},
    };
    for (const auto& [name, why] : cases) {
        const auto path = dir.path / (std::string(name) + ".xlsx");
        const std::string before = BytesOf(path);
        // No cell is read in this test, so damage inside a sheet's data has to be found while
        // opening and not at the first read.
        const auto opened = Workbook::Open(path);
        ASSERT_FALSE(opened.Ok()) << name;
        EXPECT_EQ(opened.Error().kind, WorkbookErrorKind::Unreadable) << name;
        // The kind is the same for all six, so only the text shows that the package was refused
        // for the intended reason and not for some other fault.
        EXPECT_NE(TextToUtf8(opened.Error().message).find(why), std::string::npos)
            << name << ": " << TextToUtf8(opened.Error().message);
        // A refused open must not repair, rewrite or truncate the file, so it is compared byte for
        // byte.
        EXPECT_EQ(BytesOf(path), before) << name;
    }
}

}  // namespace
