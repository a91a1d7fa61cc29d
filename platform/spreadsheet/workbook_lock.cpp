// The lock is an flock(2) on ".<name>.lock" beside the workbook. flock belongs to the open file,
// not to the process, so a second Workbook in the same process is kept out as well as another
// program, and the system lets go of it when the holder dies. The holder removes the file while it
// still holds the lock; whoever was waiting on that file then holds a lock on a file that no
// longer has the name, sees so, and starts over on the current file. So removing it is safe.
#include "platform/spreadsheet/workbook_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace {

constexpr std::chrono::milliseconds RETRY_PAUSE{25};

bool NamesSameFile(int handle, const std::filesystem::path& path)
{
    struct stat held, named;
    return fstat(handle, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

WorkbookError LockError(WorkbookErrorKind kind, const std::filesystem::path& workbookPath, const std::string& why)
{
    return {kind, Utf8ToText("The workbook " + workbookPath.string() + " " + why)};
}

}  // namespace

std::filesystem::path WorkbookLock::LockPathOf(const std::filesystem::path& workbookPath)
{
    return workbookPath.parent_path() / ("." + workbookPath.filename().string() + ".lock");
}

WorkbookResult<WorkbookLock> WorkbookLock::Acquire(const std::filesystem::path& workbookPath,
                                                   std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    WorkbookLock lock;
    lock.lockPath_ = LockPathOf(workbookPath);
    for (;;) {
        if (lock.handle_ < 0) {
            // O_NOFOLLOW: a link planted under the lock's name must not make us create files elsewhere.
            lock.handle_ = open(lock.lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (lock.handle_ < 0)
                return LockError(WorkbookErrorKind::WriteFailed, workbookPath,
                                 "cannot be locked: " + lock.lockPath_.string() + ": " + std::strerror(errno));
        }
        if (flock(lock.handle_, LOCK_EX | LOCK_NB) == 0) {
            if (NamesSameFile(lock.handle_, lock.lockPath_)) return lock;
            close(std::exchange(lock.handle_, -1));  // the holder removed it as we got it
            continue;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return LockError(WorkbookErrorKind::WriteFailed, workbookPath,
                             std::string("cannot be locked: ") + std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            return LockError(WorkbookErrorKind::InUse, workbookPath,
                             "is in use by another program (lock file " + lock.lockPath_.string() + ")");
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

WorkbookLock::WorkbookLock(WorkbookLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), lockPath_(std::move(other.lockPath_))
{
}

WorkbookLock& WorkbookLock::operator=(WorkbookLock&& other) noexcept
{
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, -1);
        lockPath_ = std::move(other.lockPath_);
    }
    return *this;
}

void WorkbookLock::Release()
{
    if (handle_ < 0) return;
    unlink(lockPath_.c_str());
    close(std::exchange(handle_, -1));
}
