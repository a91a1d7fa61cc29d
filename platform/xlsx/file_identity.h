// What tells one version of a file from another without reading it. A save checks that the file
// under the workbook's name is still the one it read or last wrote, so that what a program that
// ignores our lock wrote meanwhile is not overwritten unnoticed.
#pragma once

#include <sys/stat.h>

#include <cstdint>

struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modifiedSeconds;
    std::int64_t modifiedNanoseconds;

    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}
