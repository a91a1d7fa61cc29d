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
#include "platform/spreadsheet/workbook_lock.h"

namespace {

// A name beside the ledger that no other station or copy in this process uses.
std::filesystem::path PartialCopyPath(const std::filesystem::path& ledgerPath)
{
    static std::atomic<unsigned> copies{0};
    auto partial = ledgerPath;
    partial += "." + std::to_string(getpid()) + "-" + std::to_string(++copies) + ".copying";
    return partial;
}

bool CopyInto(int target, const std::filesystem::path& source)
{
    const int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return false;
    char buffer[64 * 1024];
    bool copied = true;
    for (;;) {
        const ssize_t count = read(from, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            copied = false;
            break;
        }
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = write(target, buffer + written, static_cast<std::size_t>(count - written));
            if (step < 0 && errno == EINTR) continue;
            if (step < 0) {
                copied = false;
                break;
            }
            written += step;
        }
        if (!copied) break;
    }
    close(from);
    return copied && fsync(target) == 0;
}

// The ledger created exclusively and filled from the template under the workbook lock; a ledger
// that appeared meanwhile stays as it is, and a copy that failed leaves no ledger behind.
void CreateUnderLock(const LedgerFiles& files)
{
    const auto lock = WorkbookLock::Acquire(files.ledgerPath, DEFAULT_LOCK_WAIT);
    if (!lock.Ok()) return;
    const int ledger = open(files.ledgerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (ledger < 0) return;
    const bool copied = CopyInto(ledger, files.templatePath);
    close(ledger);
    if (!copied) unlink(files.ledgerPath.c_str());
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
