// A long sheet is indexed in two halves at once: whatever the halves meet at the split (a comment
// that spans it, rows numbered out of order or not numbered, damage or a layout element after the
// rows), the index reads the sheet as one walk from its start would.
#include <gtest/gtest.h>

#include <string>

#include "platform/xlsx/indexed_sheet.h"

namespace {

constexpr std::int32_t ROWS = 16000;  // about 1.3 MB of rows

std::string Row(std::int32_t number)
{
    const std::string n = std::to_string(number);
    return "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
           "\" t=\"inlineStr\"><is><t>instrument " + n + " of the ledger</t></is></c></row>";
}

// Rows first..last as a program that numbers neither rows nor cells writes them.
std::string UnnumberedRows(std::int32_t first, std::int32_t last)
{
    std::string rows;
    for (std::int32_t number = first; number <= last; ++number) {
        const std::string n = std::to_string(number);
        rows += "<row><c><v>" + n + "</v></c><c t=\"inlineStr\"><is><t>instrument " + n +
                " of the ledger</t></is></c></row>";
    }
    return rows;
}

// The rows first..last, with `middle` put between the two halves of them.
std::string Rows(std::int32_t first, std::int32_t last, const std::string& middle = {})
{
    std::string rows;
    for (std::int32_t number = first; number <= last; ++number) {
        if (number == first + (last - first + 1) / 2) rows += middle;
        rows += Row(number);
    }
    return rows;
}

std::string Sheet(const std::string& rows, const std::string& afterRows = {}, const std::string& afterRoot = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<dimension ref=\"A1:B" +
           std::to_string(ROWS) + "\"/><sheetData>" + rows + "</sheetData>" + afterRows + "</worksheet>" + afterRoot;
}

// A comment as long as the rows around it, full of rows of its own, so that the split falls in it.
std::string CommentFullOfRows()
{
    std::string comment = "<!-- ";
    while (comment.size() < 1500000) comment += "<row r=\"1\"><c r=\"A1\"><v>0</v></c></row>";
    return comment + " -->";
}

struct HalvesCase {
    const char* name;
    std::string sheet;
    bool indexed;
};

TEST(SheetHalves, TheIndexOfTwoHalvesIsThatOfOneWalk)
{
    const HalvesCase cases[] = {
        {"plain rows", Sheet(Rows(1, ROWS)), true},
        {"a comment over the split", Sheet(Rows(1, ROWS, CommentFullOfRows())), true},
        {"rows without numbers", Sheet(UnnumberedRows(1, ROWS)), true},
        {"rows without numbers after the split", Sheet(Rows(1, ROWS / 2) + UnnumberedRows(ROWS / 2 + 1, ROWS)), true},
        {"numbers start again in the second half", Sheet(Rows(1, ROWS / 2) + Rows(1, ROWS / 2)), false},
        {"a tag damaged in the second half", Sheet(Rows(1, ROWS, "") + "<row r=\"16001\"><c r=\"A16001\"></x></row>"),
         false},
        {"a second root element", Sheet(Rows(1, ROWS), "", "<worksheet/>"), false},
        {"an end tag missing in the second half", Sheet(Rows(1, ROWS) + "<row r=\"16001\">"), false},
    };
    const SharedStrings noStrings;
    HelperThread helper;
    for (const HalvesCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        IndexedSheet sheet;
        ASSERT_EQ(sheet.Index(PartBytes(testCase.sheet.data(), testCase.sheet.size()), helper).Ok(), testCase.indexed);
        if (!testCase.indexed) continue;
        for (const std::int32_t row : {1, ROWS / 2 - 1, ROWS / 2, ROWS / 2 + 1, ROWS})
            EXPECT_EQ(sheet.Read(row, 1, noStrings), NumberCell(row)) << row;
        EXPECT_EQ(sheet.Read(ROWS, 2, noStrings), TextCell(u"instrument 16000 of the ledger"));
        EXPECT_EQ(sheet.Read(ROWS + 1, 1, noStrings).kind, CellKind::Empty);
        ASSERT_TRUE(sheet.Write(ROWS + 1, 1, NumberCell(1)).Ok());
        const std::string_view saved = sheet.Serialize();
        EXPECT_NE(saved.find("<dimension ref=\"A1:B16001\"/>"), std::string_view::npos);
        EXPECT_NE(saved.find("<v>1</v></c></row></sheetData>"), std::string_view::npos);
    }
}

// Written rows move what follows them, a dimension after the rows too, save after save.
TEST(SheetHalves, ADimensionAfterTheRowsIsKeptWhereItIs)
{
    std::string sheet = Sheet(Rows(1, ROWS), "<dimension ref=\"A1\"/>");
    const std::string_view dimension = "<dimension ref=\"A1:B16000\"/>";
    sheet.erase(sheet.find(dimension), dimension.size());
    HelperThread helper;
    IndexedSheet indexed;
    ASSERT_TRUE(indexed.Index(PartBytes(sheet.data(), sheet.size()), helper).Ok());
    for (const std::int32_t row : {ROWS + 1, ROWS + 2}) {
        ASSERT_TRUE(indexed.Write(row, 2, TextCell(u"new")).Ok());
        const std::string saved(indexed.Serialize());
        const std::string n = std::to_string(row);
        EXPECT_TRUE(saved.ends_with("<row r=\"" + n + "\"><c r=\"B" + n +
                                    "\" t=\"inlineStr\"><is><t>new</t></is></c></row>"
                                    "</sheetData><dimension ref=\"A1:B" +
                                    n + "\"/></worksheet>"))
            << saved.substr(saved.size() - 300);
    }
}

}  // namespace
