// Workbooks made and read by openpyxl, an independent implementation of the format, through the
// system's python3 (where Debian installs python3-openpyxl).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

// Runs `script` with `arguments` and gives what it printed, read as JSON; a failing script fails
// the test and gives null.
nlohmann::json RunPython(const TempDir& dir, std::string_view script, const std::vector<std::string>& arguments = {});

// "styled.xlsx", written by openpyxl: sheet "Ledger", A1:D1 merged and bold, rows 2 and 3 with
// thin borders and italic Arial in A:D, column B 30 wide, panes frozen above row 3, a conditional
// format on A2:A100 and a formula in E2.
std::filesystem::path MakeStyledWorkbook(const TempDir& dir);

// "two sheets.xlsx", written by openpyxl: the sheets "Ledger" (active) and "Calibrations", empty.
std::filesystem::path MakeTwoSheetWorkbook(const TempDir& dir);

// "handmade.xlsx", its XML written by hand: sheet "Cover" and the active sheet "Data", whose row 1
// holds every kind of stored value (shared, rich and inline strings, booleans, errors, formulas
// with cached results, a shared formula over K1:K2) and a calculation chain.
std::filesystem::path MakeHandMadeWorkbook(const TempDir& dir);

// Sets cells of the active sheet with openpyxl, such as {"A5": 1, "B5": "old"}; a workbook that
// does not exist yet is made with one sheet.
void SetCellsWithOpenpyxl(const TempDir& dir, const std::filesystem::path& path, const nlohmann::json& cells);

// The values openpyxl reads from the active sheet: rows firstRow..lastRow, columns 1..lastColumn.
nlohmann::json CellsReadByOpenpyxl(const TempDir& dir, const std::filesystem::path& path, int firstRow, int lastRow,
                                   int lastColumn);

// The XML parts (".xml", ".rels") that python's XML parser refuses, each as "name: why".
std::vector<std::string> PartsNotWellFormed(const TempDir& dir, const std::filesystem::path& path);

// Rewrites the part `part` of the package in `encoding` (a python codec name, such as "utf-16"),
// under a declaration that names it, or names `declared` when given; its characters beyond ASCII
// become bytes of the encoding where it has them.
void ReencodePart(const TempDir& dir, const std::filesystem::path& path, const std::string& part,
                  const std::string& encoding, const std::string& declared = {});

// The names of the entries whose bytes differ between two packages, and of those only in one.
std::vector<std::string> DifferingEntries(const TempDir& dir, const std::filesystem::path& before,
                                          const std::filesystem::path& after);
