/*
 * Kills a process at random moments while it saves one workbook over and over, and checks after
 * each kill that the file still opens and holds one whole save. The child writes a rising
 * generation number into the first and the last row before each save, so two different numbers in
 * one file would show a mix of two saves. The parent reaps the child before it opens the file,
 * which goes on from round to round, so the number may never fall.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/xlsx/workbook.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t ROWS = 3000;

// Saves again and again, each time writing the next generation number at both ends of the sheet,
// until it is killed.
[[noreturn]] void SaveForever(const std::filesystem::path& path)
{
    auto opened = Workbook::Open(path, 5s);
    if (!opened.Ok()) _exit(1);
    Workbook& book = opened.Value();
    for (double generation = book.ReadCell(1, 1, 1).Value().number + 1;; ++generation) {
        (void)book.WriteCell(1, 1, 1, NumberCell(generation));
        (void)book.WriteCell(1, ROWS, 2, NumberCell(generation));
        if (!book.Save().Ok()) _exit(2);
    }
}

TEST(WorkbookCrash, AProcessKilledWhileSavingLeavesTheOldOrTheNewWorkbook)
{
    TempDir dir;
    const auto path = dir.path / "ledger.xlsx";
    {
        auto book = Workbook::Create();
        ASSERT_TRUE(book.Ok());
        for (std::int32_t row = 1; row <= ROWS; ++row)
            for (std::int32_t column = 1; column <= 5; ++column)
                ASSERT_TRUE(book.Value().WriteCell(1, row, column, NumberCell(row * 10 + column)).Ok());
        // The loop left 11 in A1 and 30002 in B3000. Both become generation 1, so the two ends
        // already agree if the first child dies before it has saved.
        ASSERT_TRUE(book.Value().WriteCell(1, ROWS, 2, NumberCell(1)).Ok());
        ASSERT_TRUE(book.Value().WriteCell(1, 1, 1, NumberCell(1)).Ok());
        ASSERT_TRUE(book.Value().SaveAs(path).Ok());
    }
    std::mt19937 random(20240101);
    std::uniform_int_distribution<int> pauseMs(5, 400);
    double lastGeneration = 1;
    for (int round = 0; round < 15; ++round) {
        const pid_t child = fork();
        if (child == 0) SaveForever(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself: " << status;

        auto opened = Workbook::Open(path, 1s);
        ASSERT_TRUE(opened.Ok()) << "round " << round << ": " << TextToUtf8(opened.Error().message);
        const Workbook& book = opened.Value();
        const CellValue first = book.ReadCell(1, 1, 1).Value();
        ASSERT_EQ(first.kind, CellKind::Number);
        EXPECT_EQ(book.ReadCell(1, ROWS, 2).Value(), first) << "round " << round << ": parts of two saves";
        EXPECT_GE(first.number, lastGeneration);
        // A cell the child never writes: row 1500, column 3 must still hold 15003.
        EXPECT_EQ(book.ReadCell(1, ROWS / 2, 3).Value(), NumberCell(ROWS / 2 * 10 + 3));
        lastGeneration = first.number;
    }
    EXPECT_GT(lastGeneration, 1) << "no save finished at all";
}

}  // namespace
