// Making the ledger from its template. The copy is made under a name of its own and hard-linked
// into place, so a half copy never shows under the ledger's name and a ledger another station
// created meanwhile is never replaced. Where the folder refuses hard links (vfat and exFAT sticks,
// many SMB shares), the ledger is created exclusively and filled while its workbook lock is held:
// every other program reads a workbook only under that lock, so none sees the half copy. Either
// way the ledger is shared as its folder is, not given the template's mode: the other stations'
// accounts must be able to write it.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "pipeline/ledger_writer.h"
#include "platform/xlsx/file_handle.h"
#include "platform/xlsx/shared_access.h"
#include "platform/xlsx/workbook_lock.h"

namespace {

// A name beside the ledger that no other station or copy in this process uses.
std::filesystem::path PartialCopyPath(const std::filesystem::path& ledgerPath)
{
    static std::atomic<unsigned> copies{0};
    auto partial = ledgerPath;
    partial += "." + std::to_string(getpid()) + "-" + std::to_string(++copies) + ".copying";
    return partial;
}

bool CopyBytes(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(from, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return count == 0;
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = write(to, buffer + done, static_cast<std::size_t>(count - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += written;
        }
    }
}

// A new file `copy`, created exclusively, with the template's bytes, shared as its folder is and
// synced. Nothing that was under the name already is touched; a copy that fails part way is
// removed, which is safe because no one else can have replaced it (see CreateUnderLock).
bool CopyTemplate(const std::filesystem::path& templatePath, const std::filesystem::path& copy)
{
    const FileHandle source(open(templatePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.Get() < 0) return false;
    FileHandle target(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (target.Get() < 0) return false;
    if (CopyBytes(source.Get(), target.Get()) && ShareLikeFolder(target.Get(), copy.parent_path()) &&
        fsync(target.Get()) == 0 && target.Close())
        return true;
    unlink(copy.c_str());
    return false;
}

// The ledger copied from the template under the workbook lock, never over a ledger that appeared
// meanwhile. Under the lock no station saves the ledger and, in a folder without hard links, none
// links one into place, so a failed copy is still ours to remove.
void CreateUnderLock(const LedgerFiles& files)
{
    const auto lock = WorkbookLock::Acquire(files.ledgerPath, DEFAULT_LOCK_WAIT);
    if (lock.Ok()) (void)CopyTemplate(files.templatePath, files.ledgerPath);
}

}  // namespace

LedgerFiles LedgerFilesIn(const std::filesystem::path& programDir)
{
    return {programDir / std::filesystem::path(Text(LEDGER_FILE_NAME)),
            programDir / std::filesystem::path(Text(TEMPLATE_FILE_NAME))};
}

void EnsureLedgerFile(const LedgerFiles& files)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(files.ledgerPath, error)) return;
    if (!std::filesystem::is_regular_file(files.templatePath, error)) return;
    const std::filesystem::path partial = PartialCopyPath(files.ledgerPath);
    if (!CopyTemplate(files.templatePath, partial)) return;
    const bool linked = link(partial.c_str(), files.ledgerPath.c_str()) == 0 || errno == EEXIST;
    std::filesystem::remove(partial, error);
    if (!linked) CreateUnderLock(files);
}

bool IsLedgerHeldElsewhere(const LedgerFiles& files)
{
    // A missing ledger gets no lock file from a mere look.
    std::error_code error;
    if (!std::filesystem::is_regular_file(files.ledgerPath, error)) return false;
    // A look without waiting; the lock is let go at once, so the open that follows takes it.
    const WorkbookResult<WorkbookLock> lock = WorkbookLock::Acquire(files.ledgerPath, std::chrono::milliseconds(0));
    return !lock.Ok() && lock.Error().kind == WorkbookErrorKind::InUse;
}
