#include "platform/xlsx/atomic_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Names tried before a save gives up on finding a free temporary name.
constexpr int TEMPORARY_NAME_TRIES = 100;

class FileHandle {
public:
    explicit FileHandle(int handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (handle_ >= 0) close(handle_);
    }
    int Get() const { return handle_; }
    // Closing reports late write errors (of network file systems, say), so it is checked.
    bool Close() { return close(std::exchange(handle_, -1)) == 0; }

private:
    int handle_;
};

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
    return {WorkbookErrorKind::WriteFailed,
            Utf8ToText("The workbook " + path.string() + " cannot be saved: " + step + ": " + std::strerror(errno))};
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

}  // namespace

WorkbookStatus ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    std::error_code ignored;
    // Renaming over a link would replace the link; the file it points at is what gets saved.
    const std::filesystem::path target =
        std::filesystem::is_symlink(path, ignored) ? std::filesystem::canonical(path, ignored) : path;
    if (target.empty()) return SaveError(path, "its link leads nowhere");
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();

    struct stat existing;
    const bool replacing = stat(target.c_str(), &existing) == 0;
    std::filesystem::path temporary;
    FileHandle file = CreateTemporary(folder, target, temporary);
    if (file.Get() < 0) return SaveError(path, "cannot create " + temporary.string());

    const char* failedStep = nullptr;
    if (!WriteAll(file.Get(), bytes))
        failedStep = "writing";
    else if (replacing && fchmod(file.Get(), existing.st_mode & 07777) != 0)
        failedStep = "keeping its permissions";
    else if (fsync(file.Get()) != 0)
        failedStep = "syncing";
    else if (!file.Close())
        failedStep = "closing";
    else if (rename(temporary.c_str(), target.c_str()) != 0)
        failedStep = "renaming";
    if (failedStep) {
        const WorkbookError error = SaveError(path, failedStep);
        unlink(temporary.c_str());
        return error;
    }
    // The rename lives in the folder; until the folder is synced a crash may still undo it. Once
    // renamed the workbook is saved, though: a folder that cannot be synced is reported, never
    // turned into a failed save that would have the caller write the same row again. Some file
    // systems cannot sync a folder at all (EINVAL), which is no fault.
    FileHandle directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0 || (fsync(directory.Get()) != 0 && errno != EINVAL))
        std::fprintf(stderr, "certledger: %s\n", TextToUtf8(SaveError(path, "syncing its folder").message).c_str());
    return {};
}
