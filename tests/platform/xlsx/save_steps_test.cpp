// The steps of a save, each made to fail as a full disk, a network file system or a server
// holding the file would make it, through stand-ins for the C library's calls in this test program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "platform/xlsx/workbook.h"
#include "tests/support/files.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Step { None, FileSync, Closing, Renaming, FolderSync, Group };

// Set by a test: the step that fails, and where the syncs and renames are recorded, in order.
Step failing = Step::None;
std::vector<std::string>* calls = nullptr;

// The name that the descriptor's file has in its folder.
std::string NameOf(int handle)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(handle);
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(target, static_cast<std::size_t>(length))).filename();
}

bool IsSaving(int handle)
{
    return NameOf(handle).ends_with(".saving");
}

bool IsFolder(int handle)
{
    struct stat status;
    return fstat(handle, &status) == 0 && S_ISDIR(status.st_mode);
}

int Fail(int error)
{
    errno = error;
    return -1;
}

}  // namespace

extern "C" int fsync(int handle)
{
    if (calls) calls->push_back("fsync " + NameOf(handle));
    if ((failing == Step::FolderSync && IsFolder(handle)) || (failing == Step::FileSync && IsSaving(handle)))
        return Fail(EIO);
    return static_cast<int>(syscall(SYS_fsync, handle));
}

extern "C" int close(int handle)
{
    const bool fails = failing == Step::Closing && IsSaving(handle);
    const int closed = static_cast<int>(syscall(SYS_close, handle));
    // As with close(2) reporting a late write error, the descriptor is gone all the same.
    return fails ? Fail(EIO) : closed;
}

extern "C" int rename(const char* from, const char* to)
{
    if (calls)
        calls->push_back("rename " + std::filesystem::path(from).filename().string() + " " +
                         std::filesystem::path(to).filename().string());
    if (failing == Step::Renaming) return Fail(EACCES);
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int fchown(int handle, uid_t owner, gid_t group)
{
    if (failing == Step::Group) return Fail(EPERM);
    return static_cast<int>(syscall(SYS_fchown, handle, owner, group));
}

namespace {

class SaveSteps : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(MakeStyledWorkbook(scripts), path);
        before = BytesOf(path);
    }

    // Opens the workbook and writes a row, to be saved.
    Workbook OpenWithARow()
    {
        auto opened = Workbook::Open(path);
        EXPECT_TRUE(opened.Ok());
        EXPECT_TRUE(opened.Value().WriteCell(1, 9, 1, TextCell(u"kept")).Ok());
        return std::move(opened.Value());
    }

    WorkbookStatus SaveWith(Workbook& book, Step step)
    {
        failing = step;
        WorkbookStatus saved = book.Save();
        failing = Step::None;
        return saved;
    }

    // Whether the saved row is in the file, as a new opener reads it.
    bool RowIsSaved()
    {
        auto reopened = Workbook::Open(path);
        return reopened.Ok() && reopened.Value().ReadCell(1, 9, 1).Value() == TextCell(u"kept");
    }

    TempDir scripts;
    TempDir dir;
    std::filesystem::path path = dir.path / "ledger.xlsx";
    std::string before;
};

// Up to the rename the workbook under its name is the old one, and a failed step says so: the
// file is not touched, the temporary file goes, and the row can still be saved once the cause is
// gone.
TEST_F(SaveSteps, AStepThatFailsBeforeTheRenameLeavesTheOldFile)
{
    const struct {
        Step step;
        const char* named;
    } cases[] = {
        {Step::FileSync, "syncing"},
        {Step::Closing, "closing"},
        {Step::Renaming, "renaming"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        Workbook book = OpenWithARow();
        const WorkbookStatus saved = SaveWith(book, c.step);

        ASSERT_FALSE(saved.Ok());
        EXPECT_EQ(saved.Error().kind, WorkbookErrorKind::WriteFailed);
        EXPECT_NE(TextToUtf8(saved.Error().message).find(c.named), std::string::npos)
            << TextToUtf8(saved.Error().message);
        EXPECT_TRUE(BytesOf(path) == before) << "the old file was changed";
        EXPECT_EQ(NamesIn(dir.path), (std::set<std::string>{"ledger.xlsx", ".ledger.xlsx.lock"}));
        EXPECT_TRUE(book.Save().Ok());
        book.Close();
        EXPECT_TRUE(RowIsSaved());
        std::filesystem::remove(path);
        std::filesystem::copy_file(scripts.path / "styled.xlsx", path);
    }
}

// The new file's bytes are on the disk before its name replaces the old one (else a crash could
// leave the name on an empty file), and the rename is synced after it.
TEST_F(SaveSteps, TheFileIsSyncedBeforeItIsRenamedAndTheFolderAfter)
{
    Workbook book = OpenWithARow();
    std::vector<std::string> recorded;
    calls = &recorded;
    const WorkbookStatus saved = book.Save();
    calls = nullptr;
    ASSERT_TRUE(saved.Ok());

    const auto at = [&](const std::string& prefix) {
        const auto found = std::find_if(recorded.begin(), recorded.end(),
                                        [&](const std::string& call) { return call.starts_with(prefix); });
        EXPECT_NE(found, recorded.end()) << "no " << prefix;
        return found - recorded.begin();
    };
    const auto renamed = at("rename .ledger.xlsx.");
    EXPECT_LT(at("fsync .ledger.xlsx."), renamed);
    EXPECT_TRUE(recorded[renamed].ends_with(".saving ledger.xlsx")) << recorded[renamed];
    EXPECT_GT(at("fsync " + dir.path.filename().string()), renamed);
}

// Once the new workbook has its name, the row is saved: a folder that cannot be synced after the
// rename is reported on stderr, not as a failed save that an operator would answer by scanning
// again and doubling the row.
TEST_F(SaveSteps, AFolderThatCannotBeSyncedAfterTheRenameStillCountsAsSaved)
{
    Workbook book = OpenWithARow();
    testing::internal::CaptureStderr();
    const WorkbookStatus saved = SaveWith(book, Step::FolderSync);
    const std::string reported = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(saved.Ok()) << TextToUtf8(saved.Error().message);
    EXPECT_NE(reported.find("syncing its folder"), std::string::npos) << reported;
    book.Close();
    EXPECT_TRUE(RowIsSaved());
}

// The group and the mode are what let the other accounts of a shared folder use the workbook; a
// save that cannot keep the group fails rather than lock them out.
TEST_F(SaveSteps, ASaveKeepsTheGroupAndModeOrFails)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give the workbook a group it is not in";
    constexpr gid_t SHARED_GROUP = 4242;
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), SHARED_GROUP), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    Workbook book = OpenWithARow();

    const WorkbookStatus refused = SaveWith(book, Step::Group);
    ASSERT_FALSE(refused.Ok());
    EXPECT_NE(TextToUtf8(refused.Error().message).find("group 4242"), std::string::npos)
        << TextToUtf8(refused.Error().message);
    EXPECT_TRUE(BytesOf(path) == before) << "the old file was changed";

    ASSERT_TRUE(book.Save().Ok());
    struct stat saved {};
    ASSERT_EQ(stat(path.c_str(), &saved), 0);
    EXPECT_EQ(saved.st_gid, SHARED_GROUP);
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
}

}  // namespace
