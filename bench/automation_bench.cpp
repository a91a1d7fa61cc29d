// Command texts as the ledger writer sends them: parsing one into a statement, and reading a cell
// through the whole path of an automation object's ReadString (parse, GetIDsOfNames, Invoke,
// conversion to text, recording the outcome) against a small in-process server.
#include <benchmark/benchmark.h>

#include "automation/automation.h"

namespace {

constexpr IID IID_IBenchSheet = {0x5E7A0B01, 0x2C2C, 0x4D4D, {0xA0, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr GUID LIBID_BENCH_SHEET = {0x5E7A0B02, 0x2C2C, 0x4D4D, {0xA0, 0, 0, 0, 0, 0, 0, 0x02}};

TypeLibrary& SheetLibrary();

// A sheet whose every cell holds the same instrument name.
class BenchSheet final : public DispatchObject {
public:
    BenchSheet() : DispatchObject(SheetLibrary().TypeInfoOf(IID_IBenchSheet)) {}
    HRESULT GetCells(MemberCall& call)
    {
        call.Result().vt = VT_BSTR;
        call.Result().bstrVal = SysAllocString(u"数字压力计");
        return S_OK;
    }
};

TypeLibrary& SheetLibrary()
{
    static TypeLibrary library(u"BenchSheetLibrary", LIBID_BENCH_SHEET,
                               {DispatchMembers<BenchSheet>()
                                    .Get(u"Cells", 1, {Param(u"RowIndex", VT_I4), Param(u"ColumnIndex", VT_I4)},
                                         VT_VARIANT, &BenchSheet::GetCells)
                                    .Interface(u"IBenchSheet", IID_IBenchSheet)});
    return library;
}

void ParseAndFree(benchmark::State& state, TextView command)
{
    for (auto _ : state) {
        CommandStatement* statement = nullptr;
        if (ParseCommand(command, &statement) != S_OK) state.SkipWithError("the command does not parse");
        benchmark::DoNotOptimize(statement);
        FreeCommandStatement(statement);
    }
}

void BM_ParseCellRead(benchmark::State& state)
{
    ParseAndFree(state, u"Cells(10005,1)");
}
BENCHMARK(BM_ParseCellRead);

void BM_ParseWorkbookOpen(benchmark::State& state)
{
    ParseAndFree(state, u"Workbooks\\Open('/srv/ledger/计量器具检定校准台账.xlsx')");
}
BENCHMARK(BM_ParseWorkbookOpen);

// Reads Cells(10005,1) as text, from the command text or from a statement prepared once.
void BM_ReadString(benchmark::State& state)
{
    CoInitialize(nullptr);
    AutomationObject* object = NewAutomationObject(new BenchSheet());
    CommandStatement* prepared = nullptr;
    if (state.range(0) != 0) ParseCommand(u"Cells(10005,1)", &prepared);
    for (auto _ : state) {
        Text cell = AutomationReadString(object, u"Cells(10005,1)", prepared);
        if (cell.empty()) state.SkipWithError("the cell read failed");
        benchmark::DoNotOptimize(cell);
    }
    FreeCommandStatement(prepared);
    AutomationRelease(object);
    CoUninitialize();
}
BENCHMARK(BM_ReadString)->ArgName("prepared")->Arg(0)->Arg(1);

}  // namespace
