#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/spreadsheet/workbook.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr int OPENED = 0;
constexpr int IN_USE = 3;
constexpr int OTHER_FAILURE = 4;

std::filesystem::path MakeWorkbook(const TempDir& dir)
{
    auto book = Workbook::Create();
    const auto path = dir.path / "ledger.xlsx";
    EXPECT_TRUE(book.Ok() && book.Value().SaveAs(path).Ok());
    return path;
}

// Tries to open the workbook in a child process; its exit code tells how that went.
pid_t OpenInChild(const std::filesystem::path& path, std::chrono::milliseconds wait)
{
    const pid_t child = fork();
    if (child == 0) {
        const auto opened = Workbook::Open(path, wait);
        _exit(opened.Ok() ? OPENED : opened.Error().kind == WorkbookErrorKind::InUse ? IN_USE : OTHER_FAILURE);
    }
    return child;
}

int ExitCodeOf(pid_t child)
{
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    ASSERT_FALSE(second.Ok());
    EXPECT_EQ(second.Error().kind, WorkbookErrorKind::InUse);
    EXPECT_NE(TextToUtf8(second.Error().message).find("in use"), std::string::npos);

    first.Value().Close();
    EXPECT_FALSE(std::filesystem::exists(dir.path / ".ledger.xlsx.lock"));
    EXPECT_TRUE(Workbook::Open(path, 0ms).Ok());
}

TEST(WorkbookLock, AnotherProcessIsKeptOutUntilTheHolderCloses)
{
    TempDir dir;
    const auto path = MakeWorkbook(dir);
    auto holder = Workbook::Open(path);
    ASSERT_TRUE(holder.Ok());

    EXPECT_EQ(ExitCodeOf(OpenInChild(path, 100ms)), IN_USE);

    const pid_t waiter = OpenInChild(path, 10s);
    std::this_thread::sleep_for(300ms);
    holder.Value().Close();
    EXPECT_EQ(ExitCodeOf(waiter), OPENED);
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
        EXPECT_EQ(book.Value().SaveAs(copy, 50ms).Error().kind, WorkbookErrorKind::InUse);
    }
    ASSERT_TRUE(book.Value().SaveAs(copy).Ok());
    EXPECT_TRUE(Workbook::Open(path, 0ms).Ok());
    EXPECT_EQ(Workbook::Open(copy, 0ms).Error().kind, WorkbookErrorKind::InUse);
}

}  // namespace
