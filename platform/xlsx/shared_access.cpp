#include "platform/xlsx/shared_access.h"

#include <sys/stat.h>
#include <unistd.h>

bool GiveGroup(int handle, gid_t group)
{
    struct stat own;
    if (fstat(handle, &own) != 0) return false;
    return own.st_gid == group || fchown(handle, static_cast<uid_t>(-1), group) == 0;
}

bool ShareLikeFolder(int handle, const std::filesystem::path& folder)
{
    struct stat shared, own;
    if (stat(folder.c_str(), &shared) != 0 || fstat(handle, &own) != 0) return false;
    if ((shared.st_mode & S_ISGID) != 0 && !GiveGroup(handle, shared.st_gid)) return false;
    // Group write is given whatever this user's umask: a station's account often keeps the usual
    // 022, and the first ledger or lock file it made would shut the group out.
    if ((shared.st_mode & S_IWGRP) == 0) return true;
    return fchmod(handle, (own.st_mode & 0777) | S_IRGRP | S_IWGRP) == 0;
}
