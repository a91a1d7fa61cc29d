#include "platform/xlsx/workbook_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/xlsx/file_handle.h"

std::optional<std::filesystem::path> ResolvedPath(const std::filesystem::path& path)
{
    std::error_code error;
    const bool named = std::filesystem::exists(std::filesystem::symlink_status(path, error));
    // canonical fails for a link that leads nowhere, which a save must not replace with a file.
    std::filesystem::path resolved =
        named ? std::filesystem::canonical(path, error) : std::filesystem::weakly_canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

WorkbookErrorCause CauseOfSystemError(int error)
{
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return WorkbookErrorCause::FolderNotWritable;
        case ENOSPC:
        case EDQUOT:
            return WorkbookErrorCause::DiskFull;
        default:
            return WorkbookErrorCause::Unspecified;
    }
}

WorkbookStatus CheckWritable(const std::filesystem::path& file)
{
    struct stat status;
    if (stat(file.c_str(), &status) != 0) return {};  // reading it says what is wrong
    // A check that cannot be made (errors other than these) is left to the save.
    const bool mayWrite = (status.st_mode & 0222) != 0 && (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 ||
                                                           (errno != EACCES && errno != EROFS));
    if (mayWrite) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return WorkbookError{WorkbookErrorKind::ReadOnly,
                         Utf8ToText("The workbook " + file.string() + " is read-only for this user (mode " + mode +
                                    "): a save would replace it all the same, so it is not opened")};
}

WorkbookResult<WorkbookFileContents> ReadWorkbookFile(const std::filesystem::path& file)
{
    const WorkbookError failed = {
        WorkbookErrorKind::Unreadable,
        Utf8ToText("The workbook " + file.string() + " cannot be read: the file cannot be read")};
    const FileHandle handle(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (handle.Get() < 0 || fstat(handle.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return failed;
    PartBytes bytes(static_cast<std::size_t>(status.st_size), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t count = read(handle.Get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        // Shorter than it was a moment ago: written meanwhile by a program that ignores our lock.
        if (count <= 0) return failed;
        done += static_cast<std::size_t>(count);
    }
    return WorkbookFileContents{std::move(bytes), IdentityOf(status)};
}
