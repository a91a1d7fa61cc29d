// What start-up makes of the station's journal: the window's line about scans waiting for --retry.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/scan_journal.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

FileLocations LocationsIn(const TempDir& dir)
{
    FileLocations locations;
    locations.ledger.path = dir.path / "台账.xlsx";
    locations.journal.path = dir.path / "journal.jsonl";
    return locations;
}

// Saved and repeated scans wait for nothing, nor does a link retried since, nor a scan of another
// ledger; a failed scan and one that never ended do, and a torn last line is passed over.
TEST(ScanJournal, TheWindowSaysHowManyScansWaitForARetry)
{
    TempDir dir;
    const FileLocations locations = LocationsIn(dir);
    EXPECT_FALSE(PendingRetriesLineFor(locations));  // no journal yet

    const std::string ledger = locations.ledger.path.string();
    auto started = [&](const std::string& id, const std::string& link, const std::string& into) {
        return R"({"id":")" + id + R"(","time":"2026-04-13T09:00:00+08:00","station":"a@b","link":")" + link +
               R"(","ledger":")" + into + "\"}\n";
    };
    auto ended = [](const std::string& id, const std::string& outcome) {
        return R"({"id":")" + id + R"(","time":"2026-04-13T09:00:01+08:00","outcome":")" + outcome + "\"}\n";
    };
    dir.Write("journal.jsonl", started("1", "http://a/1", ledger) + ended("1", "saved") +
                                   started("2", "http://a/2", ledger) + ended("2", "failed") +
                                   started("3", "http://a/3", ledger) + ended("3", "failed") +
                                   started("4", "http://a/3", ledger) + ended("4", "duplicate") +
                                   started("5", "http://a/5", ledger) + started("6", "http://a/6", "/other.xlsx") +
                                   ended("6", "failed") + started("7", "http://a/1", ledger) + ended("7", "duplicate") +
                                   R"({"id":"8","time":"2026-04-13T09:0)");
    EXPECT_EQ(PendingRetriesLineFor(locations), Text(u"有 2 条扫描未登记成功，可用 certledger --retry 重新登记"));
    const auto scans = std::get<std::vector<JournalScan>>(ScansToRetryIn(locations));
    EXPECT_EQ(DescribeRetries(scans), "http://a/2  (failed)\nhttp://a/5  (interrupted)\n");
}

}  // namespace
