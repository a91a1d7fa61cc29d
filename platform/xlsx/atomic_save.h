// Replacing a file so that a crash at any moment leaves either the old or the new file, complete.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/xlsx/workbook.h"

// Writes `bytes` to a temporary file ".<name>.<pid>-<n>.saving" beside `path` (following a
// symbolic link at `path` to its target), syncs it, gives it the mode of the file it replaces,
// renames it over the file and syncs the folder. Each save has a name of its own, created
// exclusively, so no other save (nor a remnant of one that was cut short) can touch its file.
WorkbookStatus ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);
