// The lock files that other spreadsheet programs leave beside a workbook they have open. Such a
// program saves its own copy later and so would wipe every row written meanwhile; a workbook that
// one of them has open counts as in use.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/text/text.h"

enum class ForeignProgram { LibreOffice, Office };

// What another program's lock file records, each value cut to one readable line; empty when not
// recorded (an Office owner file records neither host nor time).
struct ForeignLock {
    std::filesystem::path file;  // the lock file, to be deleted by hand if its program crashed
    ForeignProgram program = ForeignProgram::LibreOffice;
    Text user;   // "Alice Doe (alice)", "alice"
    Text host;   // "pc-12"
    Text since;  // as LibreOffice records it: "16.12.2026 09:14"
};

// "LibreOffice, by alice on host pc-12 since 16.12.2026 09:14", "an Office program, by alice"
Text ForeignHolderText(const ForeignLock& lock);

// The first lock file of another program found beside `workbookPath`: LibreOffice's
// ".~lock.<name>#", or the Office owner file "~$<name>" (or its shortened form for long names).
std::optional<ForeignLock> FindForeignLock(const std::filesystem::path& workbookPath);

// "The workbook <path> is open in another program (<holder>); close it there, or delete <file> if
// that program is no longer running".
Text ForeignLockMessage(const std::filesystem::path& workbookPath, const ForeignLock& lock);
