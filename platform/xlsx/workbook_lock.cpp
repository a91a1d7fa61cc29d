// The lock is an flock(2) on ".<name>.lock" beside the workbook. flock belongs to the open file,
// not to the process, so a second Workbook in the same process is kept out as well as another
// program, and the system lets go of it when the holder dies.
//
// The lock file is never removed. Removing it cannot be made safe: whoever opened the old file
// before it went (a waiter, or an opener that is about to give up) may still lock that inode while
// a newcomer creates and locks a new file under the name, and then two programs write the
// workbook at once. A file that always stays leaves flock alone to decide, on a local disk and on
// a network share alike.
//
// Spreadsheet programs other than this one do not take that lock; they leave lock files of their
// own beside a workbook they have open (foreign_lock_files.h). While one is there the workbook is
// in use as well: the opener lets go of its flock again, so that other stations see the same
// reason, and waits within the same wait.
#include "platform/xlsx/workbook_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/xlsx/foreign_lock_files.h"
#include "platform/xlsx/shared_access.h"

namespace {

constexpr std::chrono::milliseconds RETRY_PAUSE{25};

bool NamesSameFile(int handle, const std::filesystem::path& path)
{
    struct stat held, named;
    return fstat(handle, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

WorkbookError LockError(WorkbookErrorKind kind, const std::filesystem::path& workbookPath, const std::string& why,
                        WorkbookErrorCause cause = WorkbookErrorCause::Unspecified)
{
    return {kind, Utf8ToText("The workbook " + workbookPath.string() + " " + why), cause};
}

// Opens the lock file, making it when it is missing. Everyone who may write the workbook must
// be able to take its lock (on NFS an exclusive lock needs the file open for writing), so a new
// one gets the group and the read and write bits of the workbook, or, before the workbook exists,
// what its folder shares. That is done as well as it can be: the lock file stays all the same.
int OpenLockFile(const std::filesystem::path& lockPath, const std::filesystem::path& workbookPath)
{
    // O_NOFOLLOW: a link planted under the lock's name must not make us create files elsewhere.
    constexpr int FLAGS = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    const int existing = open(lockPath.c_str(), FLAGS);
    if (existing >= 0 || errno != ENOENT) return existing;
    const int made = open(lockPath.c_str(), FLAGS | O_CREAT | O_EXCL, 0644);
    if (made < 0) return errno == EEXIST ? open(lockPath.c_str(), FLAGS) : made;
    struct stat workbook;
    if (stat(workbookPath.c_str(), &workbook) != 0) {
        (void)ShareLikeFolder(made, lockPath.parent_path());
    } else {
        (void)GiveGroup(made, workbook.st_gid);
        (void)fchmod(made, workbook.st_mode & 0666);
    }
    return made;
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
    std::optional<ForeignLock> foreign;  // what kept us out last, when it was another program
    for (;;) {
        if (lock.handle_ < 0) {
            lock.handle_ = OpenLockFile(lock.lockPath_, workbookPath);
            if (lock.handle_ < 0) {
                const int error = errno;
                return LockError(WorkbookErrorKind::WriteFailed, workbookPath,
                                 "cannot be locked: " + lock.lockPath_.string() + ": " + std::strerror(error),
                                 CauseOfSystemError(error));
            }
        }
        if (flock(lock.handle_, LOCK_EX | LOCK_NB) == 0) {
            if (!NamesSameFile(lock.handle_, lock.lockPath_)) {
                // Someone deleted the lock file by hand, or an older version of this program did as
                // it let go: the lock that counts is the one on the file under the name.
                close(std::exchange(lock.handle_, -1));
                continue;
            }
            foreign = FindForeignLock(workbookPath);
            if (!foreign) return lock;
            flock(lock.handle_, LOCK_UN);
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            return LockError(WorkbookErrorKind::WriteFailed, workbookPath,
                             std::string("cannot be locked: ") + std::strerror(errno));
        } else {
            foreign.reset();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (foreign) return WorkbookError{WorkbookErrorKind::InUse, ForeignLockMessage(workbookPath, *foreign)};
            return LockError(WorkbookErrorKind::InUse, workbookPath,
                             "is in use by another program (lock file " + lock.lockPath_.string() + ")");
        }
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
    // Closing the last descriptor of the open file ends the flock; the file stays (see above).
    if (handle_ >= 0) close(std::exchange(handle_, -1));
}
