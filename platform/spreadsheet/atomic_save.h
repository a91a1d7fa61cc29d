// Replacing a file so that a crash at any moment leaves either the old or the new file, complete.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/spreadsheet/workbook.h"

// Writes `bytes` to ".<name>.saving" beside `path` (following a symbolic link at `path` to its
// target), syncs it, gives it the mode of the file it replaces, renames it over the file and syncs
// the folder. The temporary name is fixed because only the lock holder saves.
WorkbookStatus ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);
