#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/xlsx/workbook.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr int OPENED = 0;
constexpr int IN_USE = 3;

std::filesystem::path MakeWorkbook(const TempDir& dir)
{
    auto book = Workbook::Create();
    const auto path = dir.path / "ledger.xlsx";
    EXPECT_TRUE(book.Ok() && book.Value().SaveAs(path).Ok());
    return path;
}

// Tries to open the workbook in another program (ledger_station); its exit code tells how that
// went. A forked child that does not run another program would share the parent's open lock file,
// and with it the lock.
pid_t OpenInChild(const std::filesystem::path& path, std::chrono::milliseconds wait)
{
    const std::string program = std::string(CERTLEDGER_BIN_DIR) + "/ledger_station";
    const std::string waitMs = std::to_string(wait.count());
    std::string arguments[] = {program, "open", path.string(), waitMs};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(), nullptr};
    pid_t child = -1;
    return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? child : -1;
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
    EXPECT_TRUE(std::filesystem::exists(dir.path / ".ledger.xlsx.lock")) << "the lock file stays";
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
