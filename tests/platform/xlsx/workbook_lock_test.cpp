/*
 * Checks that a workbook keeps others out of its file from opening until it is closed or
 * destroyed, within one process, between processes, across SaveAs and through a symbolic link.
 * MakeWorkbook leaves a saved, unlocked ledger in a temporary directory, and the tests then open
 * it a second time while a first holder is alive. The duration passed to Open or SaveAs is how
 * long to wait for the lock, and 0ms asks for an answer at once. Refusals in this process show as
 * an InUse error, those in another process as the exit code of ledger_station.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/xlsx/workbook.h"
#include "tests/support/files.h"
#include "tests/support/ledger_stations.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// These have to agree with the exit codes that ledger_station returns for its "open" command.
constexpr int OPENED = 0;
constexpr int IN_USE = 3;

std::filesystem::path MakeWorkbook(const TempDir& dir)
{
    auto book = Workbook::Create();
    const auto path = dir.path / "ledger.xlsx";
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void. The && keeps Value()
    // from being reached when Create failed. The book is destroyed on return, which frees the path
    // for the test.
    EXPECT_TRUE(book.Ok() && book.Value().SaveAs(path).Ok());
    return path;
}

// The exit code of another program (ledger_station) that tried to open the workbook. A forked child
// that does not run another program would share the parent's open lock file, and with it the lock.
int OpenInAnotherProcess(const std::filesystem::path& path, std::chrono::milliseconds wait)
{
    // get() blocks until the station has ended, so a caller that must act while the station waits
    // has to use StartStation directly. The wait is passed as a bare count of milliseconds: 100ms
    // becomes "100".
    return StartStation({"open", path.string(), std::to_string(wait.count())}).get().exitCode;
}

TEST(WorkbookLock, ASecondWorkbookInTheSameProcessWaitsThenIsRefused)
{
    TempDir dir;
    const auto path = MakeWorkbook(dir);
    auto first = Workbook::Open(path);
    ASSERT_TRUE(first.Ok());
    EXPECT_TRUE(std::filesystem::exists(dir.path / ".ledger.xlsx.lock"));

    const auto started = std::chrono::steady_clock::now();
    const auto second = Workbook::Open(path, 200ms);
    // Only the lower bound is checked, so a slow machine cannot fail the test, while a refusal
    // that skipped the wait would.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    ASSERT_FALSE(second.Ok());
    EXPECT_EQ(second.Error().kind, WorkbookErrorKind::InUse);
    EXPECT_NE(TextToUtf8(second.Error().message).find("in use"), std::string::npos);

    first.Value().Close();
    EXPECT_TRUE(std::filesystem::exists(dir.path / ".ledger.xlsx.lock")) << "the lock file stays";
    // Opening succeeds without any wait although the lock file still exists, so the file's
    // presence alone does not mean that the workbook is in use.
    EXPECT_TRUE(Workbook::Open(path, 0ms).Ok());
}

TEST(WorkbookLock, AnotherProcessIsKeptOutUntilTheHolderCloses)
{
    TempDir dir;
    const auto path = MakeWorkbook(dir);
    auto holder = Workbook::Open(path);
    ASSERT_TRUE(holder.Ok());

    EXPECT_EQ(OpenInAnotherProcess(path, 100ms), IN_USE);

    auto waiter = StartStation({"open", path.string(), "10000"});
    // Gives the station time to start and reach its wait while the workbook is still held. Its
    // limit of 10000 ms leaves ample room after that.
    std::this_thread::sleep_for(300ms);
    // Taken before Close. If it were taken after, the waiter could open the workbook between the
    // two statements and seem to have been too early.
    const long long released = SteadyNanoseconds();
    holder.Value().Close();
    const ProgramRun run = waiter.get();
    EXPECT_EQ(run.exitCode, OPENED) << run.out << run.err;
    EXPECT_GE(OpenedAt(run), released) << "the waiter had the workbook while the holder still held it";
}

TEST(WorkbookLock, SaveAsTakesTheNewPathsLockAndLetsGoOfTheOld)
{
    TempDir dir;
    const auto path = MakeWorkbook(dir);
    const auto copy = dir.path / "copy.xlsx";
    auto book = Workbook::Open(path);
    ASSERT_TRUE(book.Ok());
    {
        auto blocker = Workbook::Create();
        ASSERT_TRUE(blocker.Value().SaveAs(copy).Ok());
        // A refused SaveAs must leave the book usable: the same call succeeds below, once the
        // blocker has gone out of scope and released the copy.
        EXPECT_EQ(book.Value().SaveAs(copy, 50ms).Error().kind, WorkbookErrorKind::InUse);
    }
    ASSERT_TRUE(book.Value().SaveAs(copy).Ok());
    // The book is still open here, so these two lines show that it holds the new path and no
    // longer the old one.
    EXPECT_TRUE(Workbook::Open(path, 0ms).Ok());
    EXPECT_EQ(Workbook::Open(copy, 0ms).Error().kind, WorkbookErrorKind::InUse);
}

// A workbook reached through a symbolic link is the file the link names: one lock, beside that file,
// where the other programs' lock files are looked for too, and a save replaces that file and
// leaves the link.
TEST(WorkbookLock, ALinkAndTheFileItNamesShareOneLock)
{
    TempDir dir;
    const auto path = MakeWorkbook(dir);
    const auto link = dir.path / "station" / "our ledger.xlsx";
    std::filesystem::create_directory(link.parent_path());
    // The relative target is resolved from the link's own directory, so "../ledger.xlsx" seen from
    // "station" is the ledger made above.
    std::filesystem::create_symlink("../ledger.xlsx", link);
    {
        auto byLink = Workbook::Open(link);
        ASSERT_TRUE(byLink.Ok()) << TextToUtf8(byLink.Error().message);
        // The workbook reports the path it was opened by, although its lock belongs to the file
        // behind the link.
        EXPECT_EQ(TextToUtf8(byLink.Value().FullName()), link.string());
        const auto byPath = Workbook::Open(path, 0ms);
        ASSERT_FALSE(byPath.Ok()) << "the file was opened by its path while open by the link";
        EXPECT_EQ(byPath.Error().kind, WorkbookErrorKind::InUse);
        ASSERT_TRUE(byLink.Value().WriteCell(1, 1, 1, TextCell(u"through the link")).Ok());
        ASSERT_TRUE(byLink.Value().Save().Ok());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Nothing but the link may be in its directory, neither a lock file nor anything left over
    // from the save.
    EXPECT_EQ(NamesIn(link.parent_path()), std::set<std::string>{"our ledger.xlsx"});
    auto byPath = Workbook::Open(path);
    ASSERT_TRUE(byPath.Ok());
    EXPECT_EQ(byPath.Value().ReadCell(1, 1, 1).Value(), TextCell(u"through the link"));
    // Must come before the next open: otherwise this workbook's own lock could cause the refusal,
    // and the check of LibreOffice's lock file would prove nothing.
    byPath.Value().Close();

    // LibreOffice's lock file is placed beside the ledger and not beside the link, so it is found
    // only if the link is resolved first. The user name expected in the message is the second
    // field.
    dir.Write(".~lock.ledger.xlsx#", "LockUser,alice,pc-12,16.12.2026 09:14,file:///home/alice/.config;");
    const auto meanwhile = Workbook::Open(link, 0ms);
    ASSERT_FALSE(meanwhile.Ok()) << "opened by the link while another program had the file open";
    EXPECT_NE(TextToUtf8(meanwhile.Error().message).find("LibreOffice, by alice"), std::string::npos);
}

}  // namespace
