// Memory running out while a large ledger is opened, written or saved: the station hears why and
// the ledger stays as it was, rather than the process ending with the row unsaved and unreported.
#include <gtest/gtest.h>

#include <string>

#include "platform/xlsx/workbook.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::int32_t FIXTURE_ROWS = 10000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SPACE_CAN_BE_LIMITED = false;  // the sanitizer reserves terabytes at start
#else
constexpr bool ADDRESS_SPACE_CAN_BE_LIMITED = true;
#endif

// The ledger as spreadsheet programs save it, made by the benchmarks' fixture script.
std::filesystem::path MakeLargeLedger(const TempDir& dir)
{
    const auto script = std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "bench" / "make_ledger_fixtures.py";
    const ProgramRun made =
        RunProgram({"/usr/bin/python3", script.string(), dir.path.string(), std::to_string(FIXTURE_ROWS)});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return dir.path / ("ledger-openpyxl-" + std::to_string(FIXTURE_ROWS) + ".xlsx");
}

// Each limit on the address space, from one under which the station barely starts to one under
// which it saves, lets memory run out at another step of opening, writing or saving. The station
// appends one row under `prlimit`; whatever the step, it must end normally, having either saved
// the row or said why not with the ledger unchanged.
TEST(WorkbookMemory, MemoryRunningOutAtAnyStepIsAFailureAndTheLedgerStays)
{
    if (!ADDRESS_SPACE_CAN_BE_LIMITED) GTEST_SKIP() << "not under AddressSanitizer";
    const TempDir dir;
    const auto fixture = MakeLargeLedger(dir);
    ASSERT_TRUE(std::filesystem::is_regular_file(fixture));
    const std::string pristine = BytesOf(fixture);
    const auto ledger = dir.path / "ledger.xlsx";
    const std::string station = std::string(CERTLEDGER_BIN_DIR) + "/ledger_station";

    int saved = 0, refused = 0;
    for (int megabytes = 24; megabytes <= 80; megabytes += 2) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        std::filesystem::copy_file(fixture, ledger, std::filesystem::copy_options::overwrite_existing);
        const ProgramRun run = RunProgram({"/usr/bin/prlimit", "--as=" + std::to_string(megabytes << 20), "--", station,
                                           "append", ledger.string(), "1", "limited"});
        if (run.exitCode == 127 || run.err.find("error while loading shared libraries") != std::string::npos)
            continue;  // too little to start the program at all
        ASSERT_EQ(run.exitCode, 0) << "the station ended abnormally: " << run.out << run.err;
        if (run.out.starts_with("saved limited-1")) {
            ++saved;
            auto reopened = Workbook::Open(ledger);
            ASSERT_TRUE(reopened.Ok()) << TextToUtf8(reopened.Error().message);
            const auto tag = reopened.Value().ReadCell(reopened.Value().ActiveWorksheet(), FIXTURE_ROWS + 5, 2);
            ASSERT_TRUE(tag.Ok());
            EXPECT_EQ(tag.Value().text, u"limited-1");
        } else {
            ++refused;
            EXPECT_TRUE(run.out.starts_with("failed limited-1 ")) << run.out;
            EXPECT_EQ(BytesOf(ledger), pristine) << run.out;
        }
    }
    // Both ends were reached: some limits too tight for the save, and room enough in the end.
    EXPECT_GT(refused, 0);
    EXPECT_GT(saved, 0);
}

}  // namespace
