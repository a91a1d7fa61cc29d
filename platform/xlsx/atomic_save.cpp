#include "platform/xlsx/atomic_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/xlsx/file_handle.h"
#include "platform/xlsx/shared_access.h"

namespace {

// Names tried before a save gives up on finding a free temporary name.
constexpr int TEMPORARY_NAME_TRIES = 100;

bool WriteAll(int handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(handle, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

WorkbookError SaveError(const std::filesystem::path& path, const std::string& step)
{
    const int error = errno;
    return {WorkbookErrorKind::WriteFailed,
            Utf8ToText("The workbook " + path.string() + " cannot be saved: " + step + ": " + std::strerror(error)),
            CauseOfSystemError(error)};
}

WorkbookError NotSaved(const std::filesystem::path& path, const std::string& why,
                       WorkbookErrorCause cause = WorkbookErrorCause::Unspecified)
{
    return {WorkbookErrorKind::WriteFailed, Utf8ToText("The workbook " + path.string() + " cannot be saved: " + why),
            cause};
}

// Whether the file under the name is still the one that was read or last saved.
bool StillThere(const std::filesystem::path& file, const FileIdentity& expected)
{
    struct stat current;
    return lstat(file.c_str(), &current) == 0 && IdentityOf(current) == expected;
}

// Creates ".<name>.<pid>-<n>.saving" beside `target`, exclusively: a name that is taken (left by a
// process that died mid-save, or in use by a saver on another host of a network share that
// happens to have our process id) is passed over for the next one. Sets `temporary` to its path.
FileHandle CreateTemporary(const std::filesystem::path& folder, const std::filesystem::path& target,
                           std::filesystem::path& temporary)
{
    static std::atomic<unsigned> counter{0};
    const std::string prefix = "." + target.filename().string() + "." + std::to_string(getpid()) + "-";
    for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
        temporary = folder / (prefix + std::to_string(++counter) + ".saving");
        const int handle = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (handle >= 0 || errno != EEXIST) return FileHandle(handle);
    }
    return FileHandle(-1);
}

// Fills the temporary file, gives it what the others who use the file need, and renames it over
// `file`; the identity of what it wrote.
WorkbookResult<FileIdentity> WriteAndRename(FileHandle& handle, const std::filesystem::path& temporary,
                                            const std::filesystem::path& file, std::string_view bytes,
                                            const struct stat* replaced, const std::optional<FileIdentity>& expected)
{
    if (!WriteAll(handle.Get(), bytes)) return SaveError(file, "writing");
    if (replaced) {
        // The group first, as changing it clears a set-group-ID bit; without it the save fails
        // rather than shut the group out.
        if (!GiveGroup(handle.Get(), replaced->st_gid))
            return SaveError(file,
                             "its group " + std::to_string(replaced->st_gid) +
                                 ", without which the others of the group could no longer use it, cannot be kept");
        if (fchmod(handle.Get(), replaced->st_mode & 07777) != 0) return SaveError(file, "keeping its permissions");
    } else if (!ShareLikeFolder(handle.Get(), temporary.parent_path())) {
        return SaveError(file, "sharing it as its folder is shared");
    }
    if (fsync(handle.Get()) != 0) return SaveError(file, "syncing");
    struct stat written;
    if (fstat(handle.Get(), &written) != 0 || !handle.Close()) return SaveError(file, "closing");
    // Checked last, so that only a write in the moment before the rename could still be missed.
    if (expected && !StillThere(file, *expected))
        return NotSaved(file,
                        "it was changed underneath since it was read, by a program that does not take its lock; it "
                        "is left as that program wrote it",
                        WorkbookErrorCause::ChangedUnderneath);
    if (rename(temporary.c_str(), file.c_str()) != 0) return SaveError(file, "renaming");
    return IdentityOf(written);
}

}  // namespace

WorkbookResult<FileIdentity> ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                                   const std::optional<FileIdentity>& expected)
{
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    struct stat existing;
    const bool replacing = lstat(file.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode)) return NotSaved(file, "what is under its name is not a file");
    std::filesystem::path temporary;
    FileHandle handle = CreateTemporary(folder, file, temporary);
    if (handle.Get() < 0) return SaveError(file, "cannot create " + temporary.string());
    WorkbookResult<FileIdentity> written =
        WriteAndRename(handle, temporary, file, bytes, replacing ? &existing : nullptr, expected);
    if (!written.Ok()) {
        unlink(temporary.c_str());
        return written;
    }

    // The rename lives in the folder; until the folder is synced a crash may still undo it. Once
    // renamed the workbook is saved, though: a folder that cannot be synced is reported, never
    // turned into a failed save that would have the caller write the same row again. Some file
    // systems cannot sync a folder at all (EINVAL), which is no fault.
    FileHandle directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0 || (fsync(directory.Get()) != 0 && errno != EINVAL))
        std::fprintf(stderr, "certledger: %s\n", TextToUtf8(SaveError(file, "syncing its folder").message).c_str());
    return written;
}
