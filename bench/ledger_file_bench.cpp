// One ledger append as the registration does it, on the workbook file layer: open the ledger,
// find the first row from 5 whose column 1 is empty, write ten cells, save (synced), close.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/xlsx/workbook.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::int32_t FIRST_DATA_ROW = 5;
constexpr std::int32_t COLUMNS = 10;

void WriteRow(Workbook& book, std::size_t sheet, std::int32_t row)
{
    (void)book.WriteCell(sheet, row, 1, NumberCell(row - 4));
    for (std::int32_t column = 2; column <= COLUMNS; ++column)
        (void)book.WriteCell(sheet, row, column,
                             TextCell(u"JJG-2024-" + Utf8ToText(std::to_string(row * 100 + column))));
}

// A ledger made from the template with `rows` data rows, made once per size.
std::filesystem::path Ledger(std::int32_t rows)
{
    static TempDir dir;
    static std::map<std::int32_t, std::filesystem::path> made;
    if (const auto found = made.find(rows); found != made.end()) return found->second;
    const auto path = dir.path / ("ledger-" + std::to_string(rows) + ".xlsx");
    std::filesystem::copy_file(std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "resources" / "s1.xlsx", path);
    auto opened = Workbook::Open(path);
    if (!opened.Ok()) return {};
    Workbook& book = opened.Value();
    for (std::int32_t row = FIRST_DATA_ROW; row < FIRST_DATA_ROW + rows; ++row)
        WriteRow(book, book.ActiveWorksheet(), row);
    if (!book.Save().Ok()) return {};
    return made[rows] = path;
}

void BM_AppendLedgerRow(benchmark::State& state)
{
    const auto path = Ledger(static_cast<std::int32_t>(state.range(0)));
    if (path.empty()) return state.SkipWithError("the ledger could not be made");
    for (auto _ : state) {
        auto opened = Workbook::Open(path);
        if (!opened.Ok()) return state.SkipWithError("the ledger could not be opened");
        Workbook& book = opened.Value();
        const std::size_t sheet = book.ActiveWorksheet();
        std::int32_t row = FIRST_DATA_ROW;
        while (book.ReadCell(sheet, row, 1).Value().kind != CellKind::Empty) ++row;
        WriteRow(book, sheet, row);
        if (!book.Save().Ok()) return state.SkipWithError("the ledger could not be saved");
        book.Close();
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

BENCHMARK(BM_AppendLedgerRow)->ArgName("rows")->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
