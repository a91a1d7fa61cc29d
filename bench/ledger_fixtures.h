// Ledgers as spreadsheet programs save them (shared strings, styles, ten text columns, data from
// row 5), made by bench/make_ledger_fixtures.py: ledger-openpyxl-<rows>.xlsx in LEDGER_FIXTURE_DIR,
// by default bench-fixtures in the build folder.
#pragma once

#include <cstdint>
#include <filesystem>

// The fixture with `rows` data rows below the template's header, made when it is missing; empty
// when it cannot be made.
std::filesystem::path PristineLedger(std::int32_t rows);
