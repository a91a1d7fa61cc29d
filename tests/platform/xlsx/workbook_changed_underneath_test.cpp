// A program that ignores our lock (a spreadsheet program, a copy from a backup) may write the
// workbook while it is open here. Saving over that would lose its file without a word; the save
// fails instead and leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/xlsx/workbook.h"
#include "tests/support/files.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/temp_dir.h"

namespace {

ino_t InodeOf(const std::filesystem::path& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Replaces the file with a copy of itself that has its size and modification time: only the
// inode tells it from the file that was read.
void ReplaceWithACopyOfItself(const std::filesystem::path& path)
{
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const auto copy = path.parent_path() / "copy";
    std::filesystem::copy_file(path, copy);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    std::filesystem::rename(copy, path);
}

TEST(WorkbookChangedUnderneath, TheSaveFailsAndTheOtherProgramsFileStays)
{
    const TempDir scripts;
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    } cases[] = {
        {"written again in place by openpyxl",
         [&](const std::filesystem::path& path) {
             SetCellsWithOpenpyxl(scripts, path, {{"A9", "theirs"}});
         }},
        {"replaced by a copy of the same size and time", ReplaceWithACopyOfItself},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const auto path = dir.path / "ledger.xlsx";
        std::filesystem::copy_file(MakeStyledWorkbook(scripts), path);
        auto opened = Workbook::Open(path);
        ASSERT_TRUE(opened.Ok());
        Workbook& book = opened.Value();
        // What our own saves wrote is what the next one expects to find.
        for (const char16_t* text : {u"ours 1", u"ours 2"}) {
            ASSERT_TRUE(book.WriteCell(1, 8, 1, TextCell(text)).Ok());
            const WorkbookStatus saved = book.Save();
            ASSERT_TRUE(saved.Ok()) << TextToUtf8(saved.Error().message);
        }

        c.change(path);
        const std::string theirs = BytesOf(path);
        const ino_t theirInode = InodeOf(path);
        ASSERT_TRUE(book.WriteCell(1, 8, 1, TextCell(u"ours 3")).Ok());
        const WorkbookStatus saved = book.Save();

        ASSERT_FALSE(saved.Ok()) << "saved over the other program's file";
        EXPECT_EQ(saved.Error().kind, WorkbookErrorKind::WriteFailed);
        EXPECT_NE(TextToUtf8(saved.Error().message).find("changed"), std::string::npos)
            << TextToUtf8(saved.Error().message);
        EXPECT_TRUE(BytesOf(path) == theirs) << "the other program's file was changed";
        EXPECT_EQ(InodeOf(path), theirInode);
        EXPECT_EQ(NamesIn(dir.path), (std::set<std::string>{"ledger.xlsx", ".ledger.xlsx.lock"}));
    }
}

}  // namespace
