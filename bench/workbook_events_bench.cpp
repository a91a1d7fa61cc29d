// What workbook events cost the writer of a cell: one assignment through the automation object's
// WriteProperty with nobody listening (the ledger writer's case), and with a catch-all handler
// that reads the event's first parameter, so SheetChange is raised and dispatched for each write.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "automation/automation.h"
#include "platform/spreadsheet/spreadsheet_server.h"
#include "tests/support/temp_dir.h"

namespace {

std::int64_t eventsHeard = 0;

void CountEvent(AutomationObject* owner, TextView, std::int32_t)
{
    ++eventsHeard;
    IUnknown* sheet = AutomationEventArgObject(owner, 1);
    if (sheet != nullptr) sheet->Release();
}

void BM_CellWrite(benchmark::State& state)
{
    RegisterSpreadsheetServer();
    const TempDir dir;
    const std::filesystem::path ledger = dir.path / "ledger.xlsx";
    std::filesystem::copy_file(std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "resources" / "s1.xlsx", ledger);

    AutomationObject* excel = CreateAutomationObject(SPREADSHEET_SERVER_PROGID, 0, true);
    if (AutomationCallMethod(excel, u"Workbooks\\Open('" + Utf8ToText(ledger.string()) + u"')") != S_OK)
        state.SkipWithError("the ledger does not open");
    const bool listening = state.range(0) != 0;
    if (listening &&
        AutomationAttachEventHandler(excel, u"", reinterpret_cast<EventHandler>(CountEvent), RETURN_NONE) != S_OK)
        state.SkipWithError("no sink could be attached");

    eventsHeard = 0;
    for (auto _ : state) benchmark::DoNotOptimize(AutomationWriteProperty(excel, u"Cells(5,2) = '数字压力计'"));
    state.counters["events"] = benchmark::Counter(static_cast<double>(eventsHeard), benchmark::Counter::kAvgIterations);

    AutomationCallMethod(excel, u"ActiveWorkbook\\Close(0)");
    AutomationCallMethod(excel, u"Application\\Quit()");
    AutomationRelease(excel);
}
BENCHMARK(BM_CellWrite)->ArgName("listening")->Arg(0)->Arg(1);

}  // namespace
