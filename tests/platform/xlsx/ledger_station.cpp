// One station of a shared ledger, as a process of its own, for the tests of the workbook lock.
//
//   ledger_station open PATH WAIT_MS     opens and closes at once; prints "opened <t>" or
//                                        "failed <message>"; exit 0 opened, 3 in use, 4 other
//   ledger_station append PATH COUNT TAG [HOLD_MS]
//                                        appends COUNT rows, each in a workbook opened, written,
//                                        saved and closed of its own, keeping it open HOLD_MS
//                                        before saving; prints "saved <tag>" or
//                                        "failed <tag> <message>" per row
//
// <t> is the steady clock in nanoseconds, which is the system-wide monotonic clock, so that times
// printed by several processes can be compared. A row is the first one from row 5 whose column 1
// is empty; it gets the number in column 1 of the row above plus one (1 in row 5) and its tag in
// column 2.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/xlsx/workbook.h"

namespace {

constexpr int OPENED = 0;
constexpr int IN_USE = 3;
constexpr int OTHER_FAILURE = 4;
constexpr std::int32_t FIRST_ROW = 5;

long long Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string MessageOf(const WorkbookError& error)
{
    return TextToUtf8(error.message);
}

int OpenOnce(const char* path, long waitMs)
{
    auto opened = Workbook::Open(path, std::chrono::milliseconds(waitMs));
    if (!opened.Ok()) {
        std::printf("failed %s\n", MessageOf(opened.Error()).c_str());
        return opened.Error().kind == WorkbookErrorKind::InUse ? IN_USE : OTHER_FAILURE;
    }
    std::printf("opened %lld\n", Now());
    return OPENED;
}

WorkbookStatus AppendRow(const char* path, const std::string& tag, std::chrono::milliseconds hold)
{
    auto opened = Workbook::Open(path);
    if (!opened.Ok()) return opened.Error();
    Workbook& book = opened.Value();
    const std::size_t sheet = book.ActiveWorksheet();
    std::int32_t row = FIRST_ROW;
    double previous = 0;
    for (;; ++row) {
        const auto cell = book.ReadCell(sheet, row, 1);
        if (!cell.Ok()) return cell.Error();
        if (cell.Value().kind == CellKind::Empty) break;
        previous = cell.Value().number;
    }
    if (auto written = book.WriteCell(sheet, row, 1, NumberCell(previous + 1)); !written.Ok()) return written;
    if (auto written = book.WriteCell(sheet, row, 2, TextCell(Utf8ToText(tag))); !written.Ok()) return written;
    std::this_thread::sleep_for(hold);
    return book.Save();
}

int Append(const char* path, long count, const std::string& station, std::chrono::milliseconds hold)
{
    for (long index = 1; index <= count; ++index) {
        const std::string tag = station + "-" + std::to_string(index);
        const WorkbookStatus appended = AppendRow(path, tag, hold);
        if (appended.Ok())
            std::printf("saved %s\n", tag.c_str());
        else
            std::printf("failed %s %s\n", tag.c_str(), MessageOf(appended.Error()).c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "open" && argc == 4) return OpenOnce(argv[2], std::atol(argv[3]));
    if (verb == "append" && (argc == 5 || argc == 6))
        return Append(argv[2], std::atol(argv[3]), argv[4],
                      std::chrono::milliseconds(argc == 6 ? std::atol(argv[5]) : 0));
    std::fprintf(stderr, "usage: ledger_station open PATH WAIT_MS | append PATH COUNT TAG [HOLD_MS]\n");
    return 2;
}
