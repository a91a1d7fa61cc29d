#include "bench/ledger_fixtures.h"

#include <cstdlib>
#include <string>

#include "tests/support/run_program.h"

namespace {

std::filesystem::path FixtureFolder()
{
    const char* chosen = std::getenv("LEDGER_FIXTURE_DIR");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().parent_path() / "bench-fixtures";
}

}  // namespace

std::filesystem::path PristineLedger(std::int32_t rows)
{
    const auto folder = FixtureFolder();
    const auto path = folder / ("ledger-openpyxl-" + std::to_string(rows) + ".xlsx");
    if (std::filesystem::is_regular_file(path)) return path;
    const auto script = std::filesystem::path(CERTLEDGER_SOURCE_DIR) / "bench" / "make_ledger_fixtures.py";
    const ProgramRun made = RunProgram({"/usr/bin/python3", script.string(), folder.string(), std::to_string(rows)});
    return made.exitCode == 0 && std::filesystem::is_regular_file(path) ? path : std::filesystem::path{};
}
