// Files that certledger makes beside a workbook -- its lock file, the temporary file of a save, a
// ledger made from its template -- in a folder that several accounts share must stay usable by all
// of them, or the next station is locked out.
#pragma once

#include <sys/types.h>

#include <filesystem>

// Gives the file open as `handle` the group `group`, unless it has it already (a call that some
// network file systems refuse even for the group a file has). False, with errno set, when it
// cannot: this user is not in the group.
bool GiveGroup(int handle, gid_t group);

// For a new file with no file to take after: where `folder` is group-writable the file gets
// group read and write, and in a set-group-ID folder the folder's group (which Linux gives a new
// file there by itself). False, with errno set, when it cannot.
bool ShareLikeFolder(int handle, const std::filesystem::path& folder);
