// The file layer on a ledger as spreadsheet programs save it (bench/ledger_fixtures.h): opening
// it (reading, inflating and indexing the sheet and the shared strings), and reading column 1 of
// every row as the ledger writer does to find the free row.
#include <benchmark/benchmark.h>

#include "bench/ledger_fixtures.h"
#include "platform/xlsx/workbook.h"

namespace {

constexpr std::int32_t FIRST_DATA_ROW = 5;

void BM_OpenLedger(benchmark::State& state)
{
    const auto path = PristineLedger(static_cast<std::int32_t>(state.range(0)));
    if (path.empty()) return state.SkipWithError("the ledger could not be made");
    for (auto _ : state) {
        auto opened = Workbook::Open(path);
        if (!opened.Ok()) return state.SkipWithError("the ledger could not be opened");
        // Closing waits for the map of the sheet's compressed blocks, made on a thread of its own
        // while the workbook is in use: not part of opening.
        state.PauseTiming();
        opened.Value().Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenLedger)->ArgName("rows")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadFirstColumn(benchmark::State& state)
{
    const auto path = PristineLedger(static_cast<std::int32_t>(state.range(0)));
    if (path.empty()) return state.SkipWithError("the ledger could not be made");
    auto opened = Workbook::Open(path);
    if (!opened.Ok()) return state.SkipWithError("the ledger could not be opened");
    Workbook& book = opened.Value();
    const std::size_t sheet = book.ActiveWorksheet();
    std::int64_t reads = 0;
    for (auto _ : state) {
        std::int32_t row = FIRST_DATA_ROW;
        while (book.ReadCell(sheet, row, 1).Value().kind != CellKind::Empty) ++row;
        reads += row - FIRST_DATA_ROW + 1;
    }
    state.SetItemsProcessed(reads);
}
BENCHMARK(BM_ReadFirstColumn)->ArgName("rows")->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
