// Several stations on one ledger, each a process of its own (tests/.../ledger_station.cpp), with the
// saved file read back by openpyxl.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/xlsx/workbook.h"
#include "tests/support/ledger_stations.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr int OPENED = 0;
constexpr int IN_USE = 3;
constexpr int STATIONS = 4;
constexpr int APPENDS_EACH = 25;
constexpr int FIRST_ROW = 5;

std::filesystem::path MakeLedger(const TempDir& dir)
{
    const auto path = dir.path / "ledger.xlsx";
    auto book = Workbook::Create();
    EXPECT_TRUE(book.Ok());
    EXPECT_TRUE(book.Value().WriteCell(1, FIRST_ROW - 1, 1, TextCell(u"No.")).Ok());
    EXPECT_TRUE(book.Value().WriteCell(1, FIRST_ROW - 1, 2, TextCell(u"Tag")).Ok());
    EXPECT_TRUE(book.Value().SaveAs(path).Ok());
    return path;
}

TEST(SharedLedger, OpenersThatGiveUpLeaveTheHolderItsLock)
{
    TempDir dir;
    const auto path = MakeLedger(dir);
    auto holder = Workbook::Open(path);
    ASSERT_TRUE(holder.Ok());

    auto first = StartStation({"open", path.string(), "10000"});
    auto second = StartStation({"open", path.string(), "10000"});
    for (auto* waiter : {&first, &second}) {
        const ProgramRun run = waiter->get();
        EXPECT_EQ(run.exitCode, IN_USE) << run.out << run.err;
    }

    auto third = StartStation({"open", path.string(), "10000"});
    EXPECT_EQ(third.wait_for(1500ms), std::future_status::timeout) << "the third opener got the held ledger";
    const long long released = SteadyNanoseconds();
    holder.Value().Close();
    const ProgramRun run = third.get();
    EXPECT_EQ(run.exitCode, OPENED) << run.out << run.err;
    EXPECT_GE(OpenedAt(run), released) << "the third opener had the ledger before the holder let go";
    EXPECT_TRUE(std::filesystem::exists(dir.path / ".ledger.xlsx.lock")) << "the lock file stays";
}

struct StationReports {
    std::set<std::string> saved;
    std::map<std::string, std::string> failed;  // tag: message
};

// What the stations report, each to its end; `appends` rows were to be appended in all.
StationReports Gather(std::vector<std::future<ProgramRun>>& stations, std::size_t appends)
{
    StationReports reports;
    for (auto& station : stations) {
        const ProgramRun run = station.get();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::istringstream lines(run.out);
        for (std::string outcome, tag, message; lines >> outcome >> tag && std::getline(lines, message);) {
            if (outcome == "saved")
                reports.saved.insert(tag);
            else
                reports.failed[tag] = message;
        }
    }
    EXPECT_EQ(reports.saved.size() + reports.failed.size(), appends);
    return reports;
}

// Four stations append 25 rows each; with `holdMs`, a fifth one that appends one row keeps the ledger
// open that long before it saves, starting a little before them.
StationReports AppendFromFourStations(const std::filesystem::path& path, std::optional<int> holdMs)
{
    std::vector<std::future<ProgramRun>> stations;
    if (holdMs) {
        stations.push_back(StartStation({"append", path.string(), "1", "holder", std::to_string(*holdMs)}));
        std::this_thread::sleep_for(500ms);
    }
    for (int station = 1; station <= STATIONS; ++station)
        stations.push_back(
            StartStation({"append", path.string(), std::to_string(APPENDS_EACH), "s" + std::to_string(station)}));
    return Gather(stations, STATIONS * APPENDS_EACH + (holdMs ? 1u : 0u));
}

// Every row reported saved is in the ledger once, numbered 1, 2, 3, … from row 5 on, and no row
// whose save was reported failed is.
void ExpectLedgerHoldsExactly(const TempDir& dir, const std::filesystem::path& path, const StationReports& reports)
{
    const int lastRow = FIRST_ROW + STATIONS * APPENDS_EACH + 2;
    const nlohmann::json rows = CellsReadByOpenpyxl(dir, path, FIRST_ROW, lastRow, 2);
    ASSERT_TRUE(rows.is_array());
    std::multiset<std::string> tagsInFile;
    std::size_t filled = 0;
    for (const nlohmann::json& row : rows) {
        if (row[0].is_null()) break;
        ++filled;
        EXPECT_EQ(row[0], filled) << "row " << FIRST_ROW + filled - 1 << ": the numbers have a gap or a repeat";
        tagsInFile.insert(row[1].is_string() ? row[1].get<std::string>() : row[1].dump());
    }
    for (std::size_t after = filled; after < rows.size(); ++after)
        EXPECT_EQ(rows[after], nlohmann::json::parse("[null, null]")) << "a row after the first free one";
    for (const std::string& tag : reports.saved) EXPECT_EQ(tagsInFile.count(tag), 1u) << tag << " was reported saved";
    for (const auto& [tag, message] : reports.failed)
        EXPECT_EQ(tagsInFile.count(tag), 0u) << tag << " was reported failed:" << message;
    EXPECT_EQ(filled, reports.saved.size());
}

TEST(SharedLedger, FourStationsAppendingKeepEverySavedRowOnce)
{
    TempDir dir;
    const auto path = MakeLedger(dir);
    const StationReports reports = AppendFromFourStations(path, std::nullopt);
    for (const auto& [tag, message] : reports.failed) ADD_FAILURE() << tag << " failed with nobody holding:" << message;
    ExpectLedgerHoldsExactly(dir, path, reports);
}

TEST(SharedLedger, FourStationsAppendingBesideALongHolderKeepEverySavedRowOnce)
{
    TempDir dir;
    const auto path = MakeLedger(dir);
    const StationReports reports = AppendFromFourStations(path, 12000);
    // Each station's first append waits the full 10 s for the holder and gives up.
    EXPECT_GE(reports.failed.size(), std::size_t{STATIONS});
    EXPECT_TRUE(reports.saved.contains("holder-1"));
    for (const auto& [tag, message] : reports.failed)
        EXPECT_NE(message.find("in use"), std::string::npos) << tag << ":" << message;
    ExpectLedgerHoldsExactly(dir, path, reports);
}

// A station that reaches the ledger through a symbolic link (a shortcut to the shared folder, say)
// and one that names it by its real path take the same lock.
TEST(SharedLedger, StationsByALinkAndByTheRealPathKeepEverySavedRowOnce)
{
    TempDir dir;
    const auto path = MakeLedger(dir);
    const auto link = dir.path / "station" / "our ledger.xlsx";
    std::filesystem::create_directory(link.parent_path());
    std::filesystem::create_symlink("../ledger.xlsx", link);

    std::vector<std::future<ProgramRun>> stations;
    stations.push_back(StartStation({"append", link.string(), std::to_string(APPENDS_EACH), "link"}));
    stations.push_back(StartStation({"append", path.string(), std::to_string(APPENDS_EACH), "real"}));
    const StationReports reports = Gather(stations, 2 * APPENDS_EACH);
    for (const auto& [tag, message] : reports.failed) ADD_FAILURE() << tag << " failed:" << message;
    ExpectLedgerHoldsExactly(dir, path, reports);
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "a save replaced the link";
}

}  // namespace
