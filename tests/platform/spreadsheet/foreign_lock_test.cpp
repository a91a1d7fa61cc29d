// A workbook that another spreadsheet program has open, told by the lock file that program leaves
// beside it (written here byte for byte as those programs write them).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "automation/automation.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "platform/xlsx/workbook.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds SHORT_WAIT{200};

// LibreOffice's lock file: one line of comma-separated fields ending in ";".
std::string LibreOfficeLock(const std::string& fields)
{
    return fields + ";";
}

// The Office owner file: 162 bytes; a length byte and the name in the ANSI code page padded with
// spaces to 54 bytes, then a 2-byte little-endian length and the name in UTF-16LE, padded.
std::string OfficeOwnerFile(const std::string& ansiName, std::u16string_view wideName)
{
    // The length counts bytes of the ANSI name, not characters: a name of two Chinese characters
    // in GBK gives 4.
    std::string bytes(1, static_cast<char>(ansiName.size()));
    bytes += ansiName;
    // With a 4-byte name, 1 + 4 bytes are followed by 49 spaces. A name longer than 53 bytes would
    // be cut here.
    bytes.resize(54, ' ');
    // This length counts UTF-16 units, low byte first: two characters give the bytes 02 00.
    bytes += static_cast<char>(wideName.size() & 0xFF);
    bytes += static_cast<char>(wideName.size() >> 8);
    for (const char16_t unit : wideName) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    // Pads with UTF-16LE spaces. The size is even at this point, so steps of 2 land exactly on
    // 162: for "alice", 54 + 2 + 10 = 66 bytes, then 48 spaces of 2 bytes. The braces build the
    // string from two characters; a plain literal would end at its zero byte.
    for (std::size_t padding = bytes.size(); padding < 162; padding += 2) bytes += std::string{' ', '\0'};
    return bytes.substr(0, 162);
}

std::filesystem::path MakeWorkbook(const TempDir& dir, const std::string& name)
{
    // A real workbook, so that a refusal to open it comes from the lock file. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    auto book = Workbook::Create();
    const auto path = dir.path / name;
    EXPECT_TRUE(book.Ok() && book.Value().SaveAs(path).Ok());
    return path;
}

// The full wording of the error, shared with the server test below; a change to the product's
// message has to be made here too.
std::string InUseMessage(const std::filesystem::path& workbook, const std::string& holder,
                         const std::filesystem::path& lockFile)
{
    return "The workbook " + workbook.string() + " is open in another program (" + holder +
           "); close it there, or delete " + lockFile.string() + " if that program is no longer running";
}

TEST(ForeignLock, AWorkbookOpenInAnotherProgramIsInUseAndTheMessageNamesWhoAndTheFileToDelete)
{
    // The LibreOffice fields are name, login, host, time and profile. With a name and a login both
    // are shown; an empty name, or "LockUser", gives way to the login. A backslash keeps a comma
    // inside a field, control characters do not reach the message, and an empty time drops the
    // "since" part. An empty lock file still counts, with an unknown user.
    const struct {
        const char* workbook;
        const char* lockFile;
        std::string bytes;
        const char* holder;
    } cases[] = {
        {"ledger.xlsx", ".~lock.ledger.xlsx#",
         LibreOfficeLock(",alice,pc-12,16.12.2026 09:14,file:///home/alice/.config/libreoffice/4"),
         "LibreOffice, by alice on host pc-12 since 16.12.2026 09:14"},
        {"台账.xlsx", ".~lock.台账.xlsx#",
         LibreOfficeLock("张三,zhangsan,工作站-3,02.01.2027 16:05,file:///home/zhangsan/.config/libreoffice/4"),
         "LibreOffice, by 张三 (zhangsan) on host 工作站-3 since 02.01.2027 16:05"},
        {"ledger.xlsx", ".~lock.ledger.xlsx#",
         LibreOfficeLock("LockUser,bob\\,jr,pc-1,01.02.2027 10:00,file:///C:/Users/bob/AppData/Roaming/LibreOffice/4"),
         "LibreOffice, by bob,jr on host pc-1 since 01.02.2027 10:00"},
        {"ledger.xlsx", ".~lock.ledger.xlsx#", LibreOfficeLock(",eve\nsmith\x1b[2J,pc-7\r,,"),
         "LibreOffice, by eve smith [2J on host pc-7"},
        {"ledger.xlsx", ".~lock.ledger.xlsx#", "", "LibreOffice, by an unknown user"},
        {"book.xlsx", "~$book.xlsx", OfficeOwnerFile("alice", u"alice"), "an Office program, by alice"},
        // Six characters before the extension: the first is replaced.
        {"ledger.xlsx", "~$edger.xlsx", OfficeOwnerFile("\xcd\xf5\xce\xe5", u"王五"), "an Office program, by 王五"},
        // Seven or more: the first two are replaced; the full form is taken as well.
        {"计量器具检定校准台账.xlsx", "~$器具检定校准台账.xlsx", OfficeOwnerFile("\xc0\xee\xcb\xc4", u"李四"),
         "an Office program, by 李四"},
        {"abledger.xlsx", "~$abledger.xlsx", OfficeOwnerFile("carol", u"carol"), "an Office program, by carol"},
        {"abledger.xlsx", "~$ledger.xlsx", OfficeOwnerFile("carol", u"carol"), "an Office program, by carol"},
        // No whole UTF-16 name: the ANSI (GBK) one.
        {"ledger.xlsx", "~$ledger.xlsx", std::string("\x04\xc0\xee\xcb\xc4", 5), "an Office program, by 李四"},
        {"ledger.xlsx", "~$ledger.xlsx", "", "an Office program, by an unknown user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockFile);
        // A new directory for each case, since several cases use the same workbook name and an
        // older lock file would decide the result.
        TempDir dir;
        const auto path = MakeWorkbook(dir, c.workbook);
        const auto lockFile = dir.Write(c.lockFile, c.bytes);

        const auto started = std::chrono::steady_clock::now();
        const auto opened = Workbook::Open(path, SHORT_WAIT);
        // The lock is not reported at first sight: the opener keeps trying until the whole wait
        // has passed.
        EXPECT_GE(std::chrono::steady_clock::now() - started, SHORT_WAIT);
        ASSERT_FALSE(opened.Ok());
        EXPECT_EQ(opened.Error().kind, WorkbookErrorKind::InUse);
        EXPECT_EQ(TextToUtf8(opened.Error().message), InUseMessage(path, c.holder, lockFile));
    }
}

// Near misses: a longer file name, another workbook's owner file, a short name with too much
// replaced, and a directory and a dangling link that bear exactly the right names but are not
// regular files.
TEST(ForeignLock, LockFilesOfOtherWorkbooksAndOtherShapesDoNotCount)
{
    TempDir dir;
    const auto path = MakeWorkbook(dir, "ledger.xlsx");
    dir.Write(".~lock.ledger.xlsx.bak#", LibreOfficeLock(",alice,pc-12,16.12.2026 09:14,"));
    dir.Write("~$other.xlsx", OfficeOwnerFile("bob", u"bob"));
    dir.Write("~$dger.xlsx", OfficeOwnerFile("bob", u"bob"));  // two replaced: only for longer names
    std::filesystem::create_directory(dir.path / ".~lock.ledger.xlsx#");
    std::filesystem::create_symlink("elsewhere", dir.path / "~$ledger.xlsx");
    // No waiting: the first look must already find the workbook free.
    const auto opened = Workbook::Open(path, 0ms);
    EXPECT_TRUE(opened.Ok()) << TextToUtf8(opened.Error().message);
}

TEST(ForeignLock, TheOpenerWaitsForTheOtherProgramToClose)
{
    TempDir dir;
    const auto path = MakeWorkbook(dir, "ledger.xlsx");
    const auto lockFile = dir.Write(".~lock.ledger.xlsx#", LibreOfficeLock(",alice,pc-12,16.12.2026 09:14,"));
    // Opening blocks, so it runs on a thread of its own while this one plays the other program.
    auto opening = std::async(std::launch::async, [&] { return Workbook::Open(path, 5s); });
    // Still waiting after half a second, so the lock was seen. Once the file is removed, the open
    // must succeed within what is left of its 5 seconds.
    EXPECT_EQ(opening.wait_for(500ms), std::future_status::timeout);
    std::filesystem::remove(lockFile);
    const auto opened = opening.get();
    EXPECT_TRUE(opened.Ok()) << TextToUtf8(opened.Error().message);
}

TEST(ForeignLock, TheServerRefusesToOpenItWithTheMessageOnOneLine)
{
    ASSERT_EQ(RegisterSpreadsheetServer(), S_OK);
    TempDir dir;
    const auto path = MakeWorkbook(dir, "ledger.xlsx");
    const auto lockFile = dir.Write("~$ledger.xlsx", OfficeOwnerFile("alice", u"alice"));
    AutomationObject* excel = CreateAutomationObject(SPREADSHEET_SERVER_PROGID, 0, true);
    ASSERT_NE(excel, nullptr);

    // The client cannot pass a wait through Workbooks.Open, so the server's default applies and
    // sets how long this test takes.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(AutomationCallMethod(excel, u"Workbooks\\Open('" + path.u16string() + u"')"), S_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - started, DEFAULT_LOCK_WAIT);
    EXPECT_EQ(GetAutomationErrorCode(), DISP_E_EXCEPTION);
    // The ledger writer logs this text as the reason of a failed registration.
    EXPECT_EQ(TextToUtf8(GetAutomationErrorMessage()), InUseMessage(path, "an Office program, by alice", lockFile));
    // A refused open leaves no entry behind in the collection.
    EXPECT_EQ(AutomationReadInteger(excel, u"Workbooks\\Count"), 0);
    AutomationRelease(excel);
}

}  // namespace
