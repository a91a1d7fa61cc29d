// Making the ledger from its template. The copy is made under a name of its own and hard-linked
// into place, so a half copy never shows under the ledger's name and a ledger another station
// created meanwhile is never replaced. Where the folder refuses hard links (vfat and exFAT sticks,
// many SMB shares), the ledger is created exclusively and filled while its workbook lock is held:
// every other program reads a workbook only under that lock, so none sees the half copy.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "pipeline/ledger_writer.h"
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

bool SyncFile(const std::filesystem::path& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    const bool synced = fsync(file) == 0;
    close(file);
    return synced;
}

// The ledger copied from the template under the workbook lock, never over a ledger that appeared
// meanwhile; a copy that failed leaves no ledger behind.
void CreateUnderLock(const LedgerFiles& files)
{
    const auto lock = WorkbookLock::Acquire(files.ledgerPath, DEFAULT_LOCK_WAIT);
    if (!lock.Ok()) return;
    std::error_code error;
    if (std::filesystem::copy_file(files.templatePath, files.ledgerPath, error) && SyncFile(files.ledgerPath)) return;
    if (error != std::errc::file_exists) std::filesystem::remove(files.ledgerPath, error);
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
    if (!std::filesystem::copy_file(files.templatePath, partial, error)) return;
    const bool linked = link(partial.c_str(), files.ledgerPath.c_str()) == 0 || errno == EEXIST;
    std::filesystem::remove(partial, error);
    if (!linked) CreateUnderLock(files);
}
