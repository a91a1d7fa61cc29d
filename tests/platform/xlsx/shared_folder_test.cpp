// A ledger in a folder that several accounts share, each station a process running as a user of its
// own (users made for the test, so root only), with the saved file read back by openpyxl.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "tests/support/files.h"
#include "tests/support/ledger_stations.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_users.h"

namespace {

constexpr int OTHER_FAILURE = 4;

class SharedFolder : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TestUsers::CanMake()) GTEST_SKIP() << "only root can make the users of a shared folder";
        users = std::make_unique<TestUsers>(2);
        ASSERT_TRUE(users->Made());
        // The test's folder is its owner's alone; the users must reach the shared one inside it.
        std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    }

    // A folder of the users' group, with `mode` (such as 02775), holding a ledger as openpyxl saves
    // it with the given owner and mode, and no lock file yet.
    std::filesystem::path LedgerInSharedFolder(const std::string& name, mode_t folderMode, uid_t owner,
                                               mode_t ledgerMode)
    {
        const auto folder = dir.path / name;
        std::filesystem::create_directory(folder);
        EXPECT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), users->Group()), 0);
        EXPECT_EQ(chmod(folder.c_str(), folderMode), 0);
        const auto made = scripts.path / (name + ".xlsx");
        SetCellsWithOpenpyxl(scripts, made, {{"A4", "No."}, {"B4", "Tag"}});
        const auto ledger = folder / "ledger.xlsx";
        std::filesystem::copy_file(made, ledger);
        EXPECT_EQ(chown(ledger.c_str(), owner, users->Group()), 0);
        EXPECT_EQ(chmod(ledger.c_str(), ledgerMode), 0);
        return ledger;
    }

    TempDir dir;
    TempDir scripts;
    std::unique_ptr<TestUsers> users;
};

// The first user's ledger, group-writable, stays the group's through every save of either user,
// whether the folder passes its group on (setgid) or not.
TEST_F(SharedFolder, TwoUsersOfOneGroupAppendInTurn)
{
    const struct {
        const char* name;
        mode_t folderMode;
    } cases[] = {{"setgid", 02775}, {"group-writable", 0775}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ledger = LedgerInSharedFolder(c.name, c.folderMode, users->Uid(0), 0664);
        nlohmann::json expected = nlohmann::json::array();
        for (int turn = 0; turn < 4; ++turn) {
            const std::size_t member = turn % 2;
            const std::string tag = "user" + std::to_string(member) + "-turn" + std::to_string(turn);
            const ProgramRun run = StartStation({"append", ledger.string(), "1", tag}, users->RunAs(member)).get();
            EXPECT_EQ(run.out, "saved " + tag + "-1\n") << run.err;
            expected.push_back({turn + 1, tag + "-1"});
            struct stat saved {};
            ASSERT_EQ(stat(ledger.c_str(), &saved), 0);
            EXPECT_EQ(saved.st_gid, users->Group()) << "after " << tag;
            EXPECT_EQ(saved.st_mode & 07777, 0664u) << "after " << tag;
        }
        EXPECT_EQ(CellsReadByOpenpyxl(scripts, ledger, 5, 8, 2), expected);
    }
}

// A ledger its user may not write is refused when opened, and stays as it was: no row is added to
// it by replacing it, and no lock file is left beside it. Root may write any file, so for root a
// ledger without any write bit is the read-only one.
TEST_F(SharedFolder, AReadOnlyLedgerIsRefusedAtOpenAndLeftAlone)
{
    const struct {
        const char* name;
        bool asRoot;
    } cases[] = {{"mode 444 for its owner", false}, {"mode 444 for root", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ledger = LedgerInSharedFolder(c.name, 02775, users->Uid(0), 0444);
        const std::string before = BytesOf(ledger);
        const std::vector<std::string> runAs = c.asRoot ? std::vector<std::string>{} : users->RunAs(0);

        const ProgramRun opened = StartStation({"open", ledger.string(), "0"}, runAs).get();
        EXPECT_EQ(opened.exitCode, OTHER_FAILURE) << opened.out << opened.err;
        EXPECT_NE(opened.out.find("is read-only"), std::string::npos) << opened.out;
        const ProgramRun appended = StartStation({"append", ledger.string(), "1", "refused"}, runAs).get();
        EXPECT_EQ(appended.out.rfind("failed refused-1 ", 0), 0u) << appended.out << appended.err;

        EXPECT_TRUE(BytesOf(ledger) == before) << "the ledger was changed";
        struct stat after {};
        ASSERT_EQ(stat(ledger.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0444u);
        EXPECT_EQ(NamesIn(ledger.parent_path()), std::set<std::string>{"ledger.xlsx"});
    }
}

}  // namespace
