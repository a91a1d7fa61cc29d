#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/xlsx/workbook.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/temp_dir.h"

namespace {

// Set by a test to make syncing a folder fail, as some network file systems do (EIO).
bool failFolderSyncs = false;

}  // namespace

// Stands in for the C library's fsync(2) in this test program, so that a test can fail it.
extern "C" int fsync(int handle)
{
    struct stat status;
    if (failFolderSyncs && fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, handle));
}

namespace {

// Once the new workbook has its name, the row is saved: a folder that cannot be synced after the
// rename is reported on stderr, not as a failed save that an operator would answer by scanning
// again and doubling the row.
TEST(WorkbookSave, AFolderThatCannotBeSyncedAfterTheRenameStillCountsAsSaved)
{
    const TempDir dir;
    const auto path = MakeStyledWorkbook(dir);
    auto opened = Workbook::Open(path);
    ASSERT_TRUE(opened.Ok());
    Workbook& book = opened.Value();
    ASSERT_TRUE(book.WriteCell(1, 9, 1, TextCell(u"kept")).Ok());

    testing::internal::CaptureStderr();
    failFolderSyncs = true;
    const WorkbookStatus saved = book.Save();
    failFolderSyncs = false;
    const std::string reported = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(saved.Ok()) << TextToUtf8(saved.Error().message);
    EXPECT_NE(reported.find("syncing its folder"), std::string::npos) << reported;
    book.Close();
    auto reopened = Workbook::Open(path);
    ASSERT_TRUE(reopened.Ok());
    const auto cell = reopened.Value().ReadCell(1, 9, 1);
    ASSERT_TRUE(cell.Ok());
    EXPECT_EQ(cell.Value().text, u"kept");
}

}  // namespace
