// One whole registration's ledger work, as WriteLedgerRow does it: create the spreadsheet
// application, open the ledger, find the free row through command texts, write ten cells, save,
// close, quit, release. Each iteration starts from the same pristine ledger, so the row count
// stays put.
//
// With LEDGER_BENCH_DIR set, the pristine ledgers are made there and kept, named
// ledger-<rows>.xlsx, so that bench/compare-openpyxl.sh can time openpyxl on the same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "pipeline/ledger_writer.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "platform/toolkit/headless_toolkit.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::int32_t COLUMNS = 10;

Text Number(std::int64_t number)
{
    return Utf8ToText(std::to_string(number));
}

// Nine fields and the sequence number: ten cells per row.
SiteRule BenchRule()
{
    SiteRule rule;
    Text writeorder = u"0";
    for (std::int32_t field = 1; field < COLUMNS; ++field) {
        rule.tagcode += (field > 1 ? u"$$<f" : u"<f") + Number(field) + u">####</f" + Number(field) + u">";
        writeorder += u"," + Number(field);
    }
    rule.writeorder = writeorder;
    return rule;
}

Text BenchPage()
{
    Text page = u"<html><body>";
    for (std::int32_t field = 1; field < COLUMNS; ++field)
        page += u"<f" + Number(field) + u">证书 JJG-2024-" + Number(field * 1111) + u"</f" + Number(field) + u">";
    return page + u"</body></html>";
}

std::filesystem::path LedgerFolder()
{
    static TempDir scratch;
    const char* kept = std::getenv("LEDGER_BENCH_DIR");
    return kept != nullptr && *kept != '\0' ? std::filesystem::path(kept) : scratch.path;
}

// The template with `rows` data rows below its header, made once per size.
std::filesystem::path PristineLedger(std::int32_t rows)
{
    static std::map<std::int32_t, std::filesystem::path> made;
    if (const auto found = made.find(rows); found != made.end()) return found->second;
    const auto folder = LedgerFolder();
    std::filesystem::create_directories(folder);
    const auto path = folder / ("ledger-" + std::to_string(rows) + ".xlsx");
    std::filesystem::copy_file(std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "resources" / "s1.xlsx", path,
                               std::filesystem::copy_options::overwrite_existing);
    auto opened = Workbook::Open(path);
    if (!opened.Ok()) return {};
    Workbook& book = opened.Value();
    const std::size_t sheet = book.ActiveWorksheet();
    for (std::int32_t row = FIRST_DATA_ROW; row < FIRST_DATA_ROW + rows; ++row) {
        (void)book.WriteCell(sheet, row, 1, NumberCell(row - FIRST_DATA_ROW + 1));
        for (std::int32_t column = 2; column <= COLUMNS; ++column)
            (void)book.WriteCell(sheet, row, column, TextCell(u"JJG-2024-" + Number(row * 100 + column)));
    }
    if (!book.Save().Ok()) return {};
    return made[rows] = path;
}

void BM_WriteLedgerRow(benchmark::State& state)
{
    if (RegisterSpreadsheetServer() != S_OK) return state.SkipWithError("the spreadsheet server is not there");
    const auto pristine = PristineLedger(static_cast<std::int32_t>(state.range(0)));
    if (pristine.empty()) return state.SkipWithError("the ledger could not be made");
    TempDir programDir;
    const LedgerFiles files = LedgerFilesIn(programDir.path);
    const SiteRule rule = BenchRule();
    const Text page = BenchPage();
    HeadlessToolkit toolkit;
    MainWindow window;
    window.toolkit = &toolkit;
    window.logBox = ToolkitCreateRichEdit(&toolkit, 0, 0, 400, 200, true);

    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(pristine, files.ledgerPath, std::filesystem::copy_options::overwrite_existing);
        toolkit.ControlOf(window.logBox).text.clear();
        state.ResumeTiming();
        WriteLedgerRow(window, files, rule, page, u"http://cert.example/q?id=7");
    }
    // One look at the last run: a failure line instead of the record means nothing was measured.
    if (toolkit.ControlOf(window.logBox).text.find(u"添加了记录") == Text::npos)
        state.SkipWithError("the row was not added");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pristine));
}

BENCHMARK(BM_WriteLedgerRow)->ArgName("rows")->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
