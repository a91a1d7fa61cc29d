// The workbook's file as opening and saving find it: its name resolved to the file itself, whether
// this user may write it, and its bytes with the identity that the next save checks.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/xlsx/file_identity.h"
#include "platform/xlsx/part_bytes.h"
#include "platform/xlsx/workbook.h"

// `path` (absolute) with every symbolic link in it resolved, so that every name of one file leads
// to the same lock and the same file to replace. A name that is not there yet resolves to itself
// in its resolved folder; none for a link that leads nowhere.
std::optional<std::filesystem::path> ResolvedPath(const std::filesystem::path& path);

// ReadOnly, saying so, when this user may not write the file at the resolved `file`: a save would
// replace it all the same (the rename needs only the folder), and a ledger someone made read-only
// must not change. For root, who may write any file, a file without any write bit counts as such.
WorkbookStatus CheckWritable(const std::filesystem::path& file);

struct WorkbookFileContents {
    PartBytes bytes;
    FileIdentity identity;
};

// The whole file, and the identity of what was read.
WorkbookResult<WorkbookFileContents> ReadWorkbookFile(const std::filesystem::path& file);
