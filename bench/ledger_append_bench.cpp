// One whole registration's ledger work, as WriteLedgerRow does it: create the spreadsheet
// application, open the ledger, find the free row through command texts, write ten cells, save,
// close, quit, release. Each iteration starts from the same pristine ledger, so the row count
// stays put. "repeat_check" 1 looks for an earlier row holding the certificate first (the default),
// 0 adds the row without looking (duplicates = add); the page's certificate is in no row, so the
// search runs through every row, its worst case.
//
// The pristine ledgers are those of bench/ledger_fixtures.h. bench/compare-openpyxl.sh times
// openpyxl on the same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ledger_fixtures.h"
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

void BM_WriteLedgerRow(benchmark::State& state)
{
    if (RegisterSpreadsheetServer() != S_OK) return state.SkipWithError("the spreadsheet server is not there");
    const auto pristine = PristineLedger(static_cast<std::int32_t>(state.range(0)));
    if (pristine.empty()) return state.SkipWithError("the ledger could not be made");
    TempDir programDir;
    const LedgerFiles files = LedgerFilesIn(programDir.path);
    const SiteRule rule = BenchRule();
    const Text page = BenchPage();
    const RepeatedCertificates repeats =
        state.range(1) != 0 ? RepeatedCertificates::Refused : RepeatedCertificates::Added;
    HeadlessToolkit toolkit;
    MainWindow window;
    window.toolkit = &toolkit;
    window.logBox = ToolkitCreateRichEdit(&toolkit, 0, 0, 400, 200, true);

    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(pristine, files.ledgerPath, std::filesystem::copy_options::overwrite_existing);
        toolkit.ControlOf(window.logBox).text.clear();
        state.ResumeTiming();
        WriteLedgerRow(window, files, rule, FetchedPage{page, std::nullopt}, u"http://cert.example/q?id=7", repeats);
    }
    // One look at the last run: a failure line instead of the record means nothing was measured.
    if (toolkit.ControlOf(window.logBox).text.find(u"添加了记录") == Text::npos)
        state.SkipWithError("the row was not added");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pristine));
}

BENCHMARK(BM_WriteLedgerRow)
    ->ArgNames({"rows", "repeat_check"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
