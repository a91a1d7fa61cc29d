// An independent reader of the cells of a workbook's first worksheets, for the workbook fuzzer to
// hold the engine against: each sheet parsed whole by pugixml and its rows and cells numbered by
// the rules of the format, with none of the engine's sheet reading (only what a stored value
// means, and part names, are the engine's). What a cell reads as here is what the engine must
// read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <variant>
#include <vector>

#include "platform/xlsx/workbook.h"

inline constexpr std::int32_t GRID_ROWS = 12;
inline constexpr std::int32_t GRID_COLUMNS = 8;
using SheetGrid = std::array<std::array<CellValue, GRID_COLUMNS>, GRID_ROWS>;

// The workbook cannot be read this way: a part pugixml refuses, or one this reader does not take
// (a sheet in an 8-bit encoding, a missing part). Nothing is said of the engine then.
struct NotCompared {};
// A sheet's rows or cells are out of order, repeated or badly numbered: no reader may take it.
struct RowsDamaged {};

// The grids of the first `sheets` worksheets of the package at `path`.
std::variant<std::vector<SheetGrid>, NotCompared, RowsDamaged> ReadReferenceGrids(const std::filesystem::path& path,
                                                                                  std::size_t sheets);
