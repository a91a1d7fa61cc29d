#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>

#include "automation/automation.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "tests/platform/spreadsheet/server_client.h"
#include "tests/support/files.h"
#include "tests/support/python_workbooks.h"

namespace {
using namespace std::chrono_literals;

const std::filesystem::path TEMPLATE = std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "resources" / "s1.xlsx";

std::set<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

constexpr VARTYPE NOT_READ = 0xFFFF;

Text OpenCommand(const std::filesystem::path& path)
{
    return u"Workbooks\\Open('" + path.u16string() + u"')";
}

// One application of the server driven by command texts, as the ledger writer drives it.
class Application {
public:
    Application() : object_(CreateAutomationObject(SPREADSHEET_SERVER_PROGID, 0, true)) {}
    ~Application()
    {
        if (object_ != nullptr) AutomationRelease(object_);
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool Created() const { return object_ != nullptr; }
    HRESULT Call(TextView command) { return AutomationCallMethod(object_, command); }
    HRESULT Put(TextView command) { return AutomationWriteProperty(object_, command); }
    Text Read(TextView command) { return AutomationReadString(object_, command); }
    std::int64_t ReadInteger(TextView command) { return AutomationReadInteger(object_, command); }
    double ReadReal(TextView command) { return AutomationReadReal(object_, command); }
    // The type of the value as the server hands it out; NOT_READ when the read failed.
    VARTYPE TypeRead(TextView command)
    {
        VARIANT* value = AutomationReadVariant(object_, command);
        if (value == nullptr) return NOT_READ;
        const VARTYPE type = value->vt;
        VariantClear(value);
        CoTaskMemFree(value);
        return type;
    }

private:
    AutomationObject* object_;
};

// A call the server refused: a dispatch exception whose description holds `words`.
testing::AssertionResult RefusedSaying(HRESULT hr, const std::string& words)
{
    const std::string message = TextToUtf8(GetAutomationErrorMessage());
    if (hr == S_OK) return testing::AssertionFailure() << "the call succeeded";
    if (GetAutomationErrorCode() != DISP_E_EXCEPTION)
        return testing::AssertionFailure() << "code " << std::hex << GetAutomationErrorCode() << ": " << message;
    if (message.find(words) == std::string::npos)
        return testing::AssertionFailure() << "the description \"" << message << "\" does not say \"" << words << "\"";
    return testing::AssertionSuccess();
}

class SpreadsheetServer : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RegisterSpreadsheetServer(), S_OK); }
    void SetUp() override { ASSERT_TRUE(excel.Created()) << TextToUtf8(GetAutomationErrorMessage()); }

    std::filesystem::path CopyOfTemplate()
    {
        const auto path = dir.path / "ledger.xlsx";
        std::filesystem::copy_file(TEMPLATE, path);
        return path;
    }

    TempDir dir;
    Application excel;
};

TEST_F(SpreadsheetServer, VisibleReadsBackWhatWasPut)
{
    EXPECT_EQ(excel.ReadInteger(u"Visible"), 0);
    ASSERT_EQ(excel.Put(u"Visible = #true"), S_OK);
    EXPECT_EQ(excel.ReadInteger(u"Visible"), -1);
    ASSERT_EQ(excel.Put(u"Visible = #false"), S_OK);
    EXPECT_EQ(excel.ReadInteger(u"Visible"), 0);
}

TEST_F(SpreadsheetServer, AWorkbookThatCannotBeOpenedIsNamedAndLeftAsItWas)
{
    const std::string templateBytes = BytesOf(TEMPLATE);
    const struct {
        const char* name;
        std::optional<std::string> bytes;  // none: no file at all
    } cases[] = {
        {"missing.xlsx", std::nullopt},
        {"not-a-package.xlsx", "just some text, no zip"},
        {"cut-short.xlsx", templateBytes.substr(0, templateBytes.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path / c.name;
        if (c.bytes) dir.Write(c.name, *c.bytes);
        auto namesAfter = NamesIn(dir.path);
        if (c.bytes) namesAfter.insert("." + std::string(c.name) + ".lock");  // made by the open, and it stays

        EXPECT_TRUE(RefusedSaying(excel.Call(OpenCommand(path)), path.string()));
        EXPECT_EQ(excel.ReadInteger(u"Workbooks\\Count"), 0);
        // What the ledger writer sends next fails cleanly too.
        EXPECT_TRUE(RefusedSaying(excel.Put(u"Cells(5,1) = 1"), "No workbook is open"));
        EXPECT_NE(excel.Call(u"ActiveWorkbook\\save()"), S_OK);

        EXPECT_EQ(NamesIn(dir.path), namesAfter);  // no copy left behind
        if (c.bytes) {
            EXPECT_EQ(BytesOf(path), *c.bytes);
        }
    }
}

TEST_F(SpreadsheetServer, TheTemplateReadsThroughCommandTexts)
{
    const auto path = CopyOfTemplate();
    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK) << TextToUtf8(GetAutomationErrorMessage());

    EXPECT_EQ(excel.Read(u"Cells(1,1)"), u"计量器具检定校准台账");
    EXPECT_EQ(excel.Read(u"Cells(4,2)"), u"器具名称");
    EXPECT_EQ(excel.Read(u"ActiveSheet\\Cells(4,10)"), u"备注");
    EXPECT_EQ(excel.Read(u"Cells(5,1)"), u"");
    EXPECT_EQ(GetAutomationErrorCode(), S_OK);  // an empty cell is read, not refused

    EXPECT_EQ(excel.ReadInteger(u"Workbooks\\Count"), 1);
    EXPECT_EQ(excel.Read(u"Workbooks\\Item(1)\\Name"), u"ledger.xlsx");
    EXPECT_EQ(excel.Read(u"ActiveWorkbook\\FullName"), path.u16string());
    EXPECT_EQ(excel.Read(u"ActiveWorkbook\\Path"), dir.path.u16string());
    EXPECT_EQ(excel.ReadInteger(u"ActiveWorkbook\\Saved"), -1);
    EXPECT_EQ(excel.Read(u"ActiveSheet\\Name"), u"台账");
    EXPECT_EQ(excel.ReadInteger(u"ActiveWorkbook\\Worksheets\\Count"), 1);
    EXPECT_EQ(excel.ReadInteger(u"ActiveWorkbook\\Worksheets\\Item('台账')\\Index"), 1);
    excel.Read(u"ActiveWorkbook\\Worksheets\\Item('Sheet9')\\Name");
    EXPECT_TRUE(RefusedSaying(GetAutomationErrorCode(), "no such worksheet"));
    excel.Read(u"Cells(0,1)");
    EXPECT_TRUE(RefusedSaying(GetAutomationErrorCode(), "outside the worksheet"));

    // Opening it again hands back the open workbook instead of waiting for its own lock.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, DEFAULT_LOCK_WAIT);
    EXPECT_EQ(excel.ReadInteger(u"Workbooks\\Count"), 1);
}

TEST_F(SpreadsheetServer, ValuesKeepTheirKind)
{
    const auto path = dir.path / "kinds.xlsx";
    SetCellsWithOpenpyxl(dir, path, nlohmann::json::parse(R"({"A1": 42.5, "A2": "00123", "A3": "2026-01-02", "A4": true,
        "B1": "old", "B2": "old", "B3": "old", "B4": "old", "B5": "old", "B6": "old", "B7": "old"})"));
    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK) << TextToUtf8(GetAutomationErrorMessage());

    EXPECT_EQ(excel.ReadReal(u"Cells(1,1)"), 42.5);
    EXPECT_EQ(excel.Read(u"Cells(1,1)"), u"42.5");
    EXPECT_EQ(excel.TypeRead(u"Cells(1,1)\\Value"), VT_R8);
    EXPECT_EQ(excel.Read(u"Cells(2,1)"), u"00123");
    EXPECT_EQ(excel.TypeRead(u"Cells(2,1)\\Value"), VT_BSTR);
    EXPECT_EQ(excel.Read(u"Cells(3,1)"), u"2026-01-02");
    EXPECT_EQ(excel.TypeRead(u"Cells(4,1)\\Value"), VT_BOOL);

    const struct {
        TextView assigned;
        VARTYPE kind;
        const char* openpyxlReads;
    } cases[] = {
        {u"7", VT_R8, "7"},
        {u"2.5", VT_R8, "2.5"},
        {u"'00123'", VT_BSTR, R"("00123")"},
        {u"'2026-01-02'", VT_BSTR, R"("2026-01-02")"},
        {u"'计量 $0027室$0027 $0024'", VT_BSTR, R"("计量 '室' $")"},
        {u"#true", VT_BOOL, "true"},
        {u"''", VT_EMPTY, "null"},  // an empty text empties the cell
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Text cell = u"Cells(" + Utf8ToText(std::to_string(i + 1)) + u",2)";
        EXPECT_EQ(excel.Put(cell + u" = " + Text(cases[i].assigned)), S_OK) << i;
        EXPECT_EQ(excel.TypeRead(cell + u"\\Value"), cases[i].kind) << i;
    }
    EXPECT_EQ(excel.ReadInteger(u"ActiveWorkbook\\Saved"), 0);
    ASSERT_EQ(excel.Call(u"ActiveWorkbook\\save()"), S_OK) << TextToUtf8(GetAutomationErrorMessage());
    EXPECT_EQ(excel.ReadInteger(u"ActiveWorkbook\\Saved"), -1);

    const nlohmann::json seen = CellsReadByOpenpyxl(dir, path, 1, static_cast<int>(std::size(cases)), 2);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(seen[i][1], nlohmann::json::parse(cases[i].openpyxlReads)) << i;
    EXPECT_EQ(seen[0][0], 42.5);
    EXPECT_EQ(seen[1][0], "00123");
}

TEST_F(SpreadsheetServer, OddTextsReadBackAsPutAndTheSavedPartsAreWellFormed)
{
    const auto path = CopyOfTemplate();
    const Text texts[] = {
        u"from header bytes FE FF: \uFFFE\uFFFF", u"a lone surrogate: \xD800.",
        u"_x0041_ and _x005F_ as typed",          u"line1\r\nline2\r",
        u"bell \u0007 and escape \u001B",
    };
    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK) << TextToUtf8(GetAutomationErrorMessage());
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(excel.Put(u"Cells(" + Utf8ToText(std::to_string(20 + i)) + u",2) = '" + texts[i] + u"'"), S_OK) << i;
    ASSERT_EQ(excel.Call(u"ActiveWorkbook\\Close(#true)"), S_OK) << TextToUtf8(GetAutomationErrorMessage());
    EXPECT_EQ(PartsNotWellFormed(dir, path), std::vector<std::string>{});

    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK) << TextToUtf8(GetAutomationErrorMessage());
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(excel.Read(u"Cells(" + Utf8ToText(std::to_string(20 + i)) + u",2)"), texts[i]) << i;
}

TEST_F(SpreadsheetServer, RangeNamesOneCell)
{
    ASSERT_EQ(excel.Call(OpenCommand(CopyOfTemplate())), S_OK);
    ASSERT_EQ(excel.Put(u"Range('B7') = 'seven'"), S_OK);
    EXPECT_EQ(excel.Read(u"Cells(7,2)"), u"seven");
    EXPECT_EQ(excel.Read(u"Range('$0024b$00247')"), u"seven");  // "$b$7", its "$" escaped for the command
    EXPECT_EQ(excel.Read(u"ActiveSheet\\Range('B4')"), u"器具名称");
    for (TextView address : {u"Range('B7:C8')", u"Range('7B')"}) {
        excel.Read(address);
        EXPECT_TRUE(RefusedSaying(GetAutomationErrorCode(), "one cell")) << TextToUtf8(address);
    }
}

// Rows saved by another program (shared strings, a number) and rows written since: the search
// finds the first match within its bounds, a number by the text it shows, and never an empty cell.
TEST_F(SpreadsheetServer, MatchingRowFindsTheFirstRowShowingTheTextWithinItsBounds)
{
    const auto path = CopyOfTemplate();
    SetCellsWithOpenpyxl(dir, path, {{"B5", "JD-1"}, {"B6", 2024}, {"B8", "JD-1"}});
    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK);
    ASSERT_EQ(excel.Put(u"Cells(9,2) = 'it$0027s'"), S_OK);
    const struct {
        TextView command;
        std::int64_t row;
    } cases[] = {
        {u"MatchingRow(2,'JD-1',5,100)", 5},
        {u"MatchingRow(2,'JD-1',6,100)", 8},
        {u"MatchingRow(2,'JD-1',6,7)", 0},
        {u"MatchingRow(2,'2024',1,100)", 6},
        {u"MatchingRow(2,'it$0027s',5,100)", 9},
        {u"MatchingRow(2,'',5,100)", 0},
        {u"ActiveSheet\\MatchingRow(2,'JD-1',6,100)", 8},
        {u"MatchingRow(2,'JD-1',9,8)", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(excel.ReadInteger(c.command), c.row) << TextToUtf8(c.command);
        EXPECT_EQ(GetAutomationErrorCode(), S_OK) << TextToUtf8(c.command);
    }
    excel.ReadInteger(u"MatchingRow(0,'JD-1',5,100)");
    EXPECT_TRUE(RefusedSaying(GetAutomationErrorCode(), "no cell"));
}

TEST_F(SpreadsheetServer, CloseDiscardsOrSavesAsAsked)
{
    const auto path = CopyOfTemplate();
    const std::string pristine = BytesOf(path);

    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK);
    ASSERT_EQ(excel.Put(u"Cells(5,1) = 'discarded'"), S_OK);
    ASSERT_EQ(excel.Call(u"ActiveWorkbook\\Close(0)"), S_OK);
    EXPECT_EQ(excel.ReadInteger(u"Workbooks\\Count"), 0);
    EXPECT_EQ(BytesOf(path), pristine);
    EXPECT_EQ(NamesIn(dir.path), (std::set<std::string>{"ledger.xlsx", ".ledger.xlsx.lock"}));  // no copy

    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK);
    EXPECT_EQ(excel.Read(u"Cells(5,1)"), u"");
    ASSERT_EQ(excel.Put(u"Cells(5,1) = 'kept'"), S_OK);
    ASSERT_EQ(excel.Call(u"ActiveWorkbook\\Close(#true)"), S_OK);
    EXPECT_EQ(excel.ReadInteger(u"Workbooks\\Count"), 0);
    EXPECT_EQ(CellsReadByOpenpyxl(dir, path, 5, 5, 1), nlohmann::json::parse(R"([["kept"]])"));
}

// A workbook open under a link is the one an open by the file's own path finds, and the other way
// round: a second workbook over the same file would wait for the first one's lock.
TEST_F(SpreadsheetServer, AWorkbookOpenUnderALinkIsFoundByItsFile)
{
    const auto path = CopyOfTemplate();
    const auto link = dir.path / "shortcut.xlsx";
    std::filesystem::create_symlink(path, link);
    for (const auto& [first, second] : {std::pair(link, path), std::pair(path, link)}) {
        ASSERT_EQ(excel.Call(OpenCommand(first)), S_OK);
        ASSERT_EQ(excel.Put(u"Cells(5,1) = 'one workbook'"), S_OK);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(excel.Call(OpenCommand(second)), S_OK) << TextToUtf8(GetAutomationErrorMessage());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the second open waited for a lock";
        EXPECT_EQ(excel.ReadInteger(u"Workbooks\\Count"), 1);
        EXPECT_EQ(excel.Read(u"Cells(5,1)"), u"one workbook");
        ASSERT_EQ(excel.Call(u"ActiveWorkbook\\Close(0)"), S_OK);
    }
}

TEST_F(SpreadsheetServer, CallsAfterQuitFailWithADescription)
{
    const auto path = CopyOfTemplate();
    const std::string pristine = BytesOf(path);
    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK);
    ASSERT_EQ(excel.Put(u"Cells(5,1) = 'unsaved'"), S_OK);
    ASSERT_EQ(excel.Call(u"Application\\Quit()"), S_OK);

    for (TextView command : {u"Workbooks\\Count", u"Cells(4,2)", u"ActiveWorkbook\\Name", u"Visible"}) {
        excel.Read(command);
        EXPECT_TRUE(RefusedSaying(GetAutomationErrorCode(), "has quit")) << TextToUtf8(command);
    }
    EXPECT_TRUE(RefusedSaying(excel.Put(u"Visible = #false"), "has quit"));
    EXPECT_TRUE(RefusedSaying(excel.Call(u"Application\\Quit()"), "has quit"));

    // Quitting discards what was not saved and lets go of the workbook at once.
    EXPECT_EQ(BytesOf(path), pristine);
    EXPECT_TRUE(Workbook::Open(path, 0ms).Ok());
}

TEST_F(SpreadsheetServer, ANewWorkbookIsSavedUnderAName)
{
    ASSERT_EQ(excel.Call(u"Workbooks\\Add()"), S_OK);
    ASSERT_EQ(excel.Put(u"Cells(1,1) = 'new'"), S_OK);
    EXPECT_EQ(excel.Read(u"ActiveSheet\\Name"), u"Sheet1");
    EXPECT_TRUE(RefusedSaying(excel.Call(u"ActiveWorkbook\\save()"), "saved under a name"));
    EXPECT_TRUE(NamesIn(dir.path).empty());

    const auto path = dir.path / "new.xlsx";
    ASSERT_EQ(excel.Call(u"ActiveWorkbook\\SaveAs('" + path.u16string() + u"')"), S_OK)
        << TextToUtf8(GetAutomationErrorMessage());
    EXPECT_EQ(excel.Read(u"ActiveWorkbook\\FullName"), path.u16string());
    EXPECT_EQ(excel.Read(u"ActiveWorkbook\\Name"), u"new.xlsx");
    ASSERT_EQ(excel.Call(u"ActiveWorkbook\\Close(0)"), S_OK);
    EXPECT_EQ(CellsReadByOpenpyxl(dir, path, 1, 1, 1), nlohmann::json::parse(R"([["new"]])"));
}

// Two applications share nothing but the workbook's lock, as two programs would.
TEST_F(SpreadsheetServer, ASecondApplicationIsKeptOutWhileTheFirstHoldsTheWorkbook)
{
    const auto path = CopyOfTemplate();
    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK);
    ASSERT_EQ(excel.Put(u"Cells(5,1) = 'first'"), S_OK);

    Application second;
    ASSERT_TRUE(second.Created());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(RefusedSaying(second.Call(OpenCommand(path)), "in use"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, DEFAULT_LOCK_WAIT);
    EXPECT_EQ(second.ReadInteger(u"Workbooks\\Count"), 0);

    ASSERT_EQ(excel.Call(u"ActiveWorkbook\\Close(#true)"), S_OK);
    ASSERT_EQ(second.Call(OpenCommand(path)), S_OK) << TextToUtf8(GetAutomationErrorMessage());
    EXPECT_EQ(second.Read(u"Cells(5,1)"), u"first");
}

constexpr std::string_view READ_LOOK = R"py(
import json, sys
from openpyxl import load_workbook
sheet = load_workbook(sys.argv[1]).active
def look(row):
    return [[c.border.left.style, c.border.right.style, c.border.top.style, c.border.bottom.style,
             c.font.name, c.font.sz, c.alignment.horizontal]
            for c in (sheet.cell(row, column) for column in range(1, 11))]
print(json.dumps({
  "title": sheet.title,
  "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
  "freeze": sheet.freeze_panes,
  "widths": [sheet.column_dimensions[c].width for c in "ABCDEFGHIJ"],
  "head": [[sheet.cell(r, c).value for c in range(1, 11)] for r in range(1, 5)],
  "look5": look(5),
  "look6": look(6),
  "row6": [sheet.cell(6, c).value for c in range(1, 11)],
}))
)py";

TEST_F(SpreadsheetServer, ASavedLedgerKeepsTheTemplatesLook)
{
    const auto path = CopyOfTemplate();
    ASSERT_EQ(excel.Call(OpenCommand(path)), S_OK);
    for (const Text row : {u"5", u"6"}) {
        ASSERT_EQ(excel.Put(u"Cells(" + row + u",1) = " + Text(row == u"5" ? u"1" : u"2")), S_OK);
        for (int column = 2; column <= 10; ++column)
            ASSERT_EQ(excel.Put(u"Cells(" + row + u"," + Utf8ToText(std::to_string(column)) + u") = '值'"), S_OK);
    }
    ASSERT_EQ(excel.Call(u"ActiveWorkbook\\Close(#true)"), S_OK) << TextToUtf8(GetAutomationErrorMessage());

    const nlohmann::json before = RunPython(dir, READ_LOOK, {TEMPLATE.string()});
    const nlohmann::json after = RunPython(dir, READ_LOOK, {path.string()});
    for (const char* kept : {"title", "merged", "freeze", "widths", "head", "look5"})
        EXPECT_EQ(after[kept], before[kept]) << kept;
    EXPECT_EQ(after["look6"], before["look5"]);  // the table's borders and font continue down
    EXPECT_EQ(after["row6"][0], 2);
    EXPECT_EQ(after["row6"][9], "值");
}

}  // namespace
