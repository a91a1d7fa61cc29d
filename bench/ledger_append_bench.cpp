// One whole registration's ledger work, as WriteLedgerRow does it: create the spreadsheet
// application, open the ledger, find the free row through command texts, write ten cells, save,
// close, quit, release. Each iteration starts from the same pristine ledger, so the row count
// stays put.
//
// The pristine ledgers are those bench/make_ledger_fixtures.py makes as spreadsheet programs save
// them (shared strings, styles), ledger-openpyxl-<rows>.xlsx in LEDGER_FIXTURE_DIR, by default
// bench-fixtures in the build folder; a missing one is made there first. bench/compare-openpyxl.sh
// times openpyxl on the same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "pipeline/ledger_writer.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "platform/toolkit/headless_toolkit.h"
#include "tests/support/run_program.h"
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

std::filesystem::path FixtureFolder()
{
    const char* chosen = std::getenv("LEDGER_FIXTURE_DIR");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().parent_path() / "bench-fixtures";
}

// The fixture with `rows` data rows below the template's header, made when it is missing.
std::filesystem::path PristineLedger(std::int32_t rows)
{
    const auto folder = FixtureFolder();
    const auto path = folder / ("ledger-openpyxl-" + std::to_string(rows) + ".xlsx");
    if (std::filesystem::is_regular_file(path)) return path;
    const auto script = std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "bench" / "make_ledger_fixtures.py";
    const ProgramRun made = RunProgram({"/usr/bin/python3", script.string(), folder.string(), std::to_string(rows)});
    return made.exitCode == 0 && std::filesystem::is_regular_file(path) ? path : std::filesystem::path{};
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
        WriteLedgerRow(window, files, rule, FetchedPage{page, std::nullopt}, u"http://cert.example/q?id=7");
    }
    // One look at the last run: a failure line instead of the record means nothing was measured.
    if (toolkit.ControlOf(window.logBox).text.find(u"添加了记录") == Text::npos)
        state.SkipWithError("the row was not added");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pristine));
}

BENCHMARK(BM_WriteLedgerRow)->ArgName("rows")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
