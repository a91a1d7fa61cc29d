// Replacing a file so that a crash at any moment leaves either the old or the new file, complete.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/xlsx/file_identity.h"
#include "platform/xlsx/workbook.h"

// Writes `bytes` to a temporary file ".<name>.<pid>-<n>.saving" beside `file` (a path whose links
// are resolved already: a link there is replaced, never followed), gives it the group and mode of
// the file it replaces (or, for a new file, what its folder shares), syncs it, renames it over the
// file and syncs the folder. Each save has a name of its own, created exclusively, so no other save
// (nor a remnant of one that was cut short) can touch its file. With `expected`, the file must
// still be that one at the rename, or nothing is replaced. Gives the identity of the new file.
WorkbookResult<FileIdentity> ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                                   const std::optional<FileIdentity>& expected);
