// The registration journal: the station's durable record of every scan, one JSON object per line
// (UTF-8). A line naming the scan is written and synced before its page is fetched, and a second
// line with the same id when the registration ends, so a scan that the program or the machine lost
// is still on record. Each line is one write(2) to a file opened for appending, under an flock(2)
// of the journal itself: the window and a batch on the same station can share one journal without
// torn or mixed lines. docs/journal.md gives the format.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/scan_outcome.h"
#include "platform/text/text.h"

inline constexpr const char* JOURNAL_FILE_NAME = "journal.jsonl";

class FileHandle;

class Journal {
public:
    // Opens (and makes, with its folder) the journal for appending; the error says why it cannot.
    static std::variant<Journal, std::string> Open(const std::filesystem::path& path);
    Journal(Journal&& other) noexcept;
    Journal& operator=(Journal&& other) noexcept;
    ~Journal();

    // Records the start of a scan and returns its id; none when the line could not be written.
    std::optional<std::string> Started(TextView link, const std::filesystem::path& ledger);
    // Records how the scan `id` ended.
    bool Ended(const std::string& id, const ScanOutcome& outcome);

private:
    explicit Journal(int handle);
    bool AppendLine(const std::string& line);

    std::unique_ptr<FileHandle> file_;
};

// A scan that the journal started, and the outcome it records for it, if any.
struct JournalScan {
    std::string id;
    Text link;
    std::filesystem::path ledger;
    std::optional<std::string> outcome;  // "saved", "failed", "duplicate"; none when interrupted
};

// The scans of a journal's text, in the order they were started; lines that are no journal line
// (a line torn by a full disk, say) are passed over.
std::vector<JournalScan> ScansOfJournal(std::string_view journal);

// The scans to register again for `ledger`: each link whose latest scan into that ledger failed or
// never ended, in the order of those latest scans.
std::vector<JournalScan> ScansToRetry(const std::vector<JournalScan>& scans, const std::filesystem::path& ledger);

// The local time in ISO 8601 with its offset: 2026-04-13T09:05:00+08:00.
std::string IsoLocalTime(std::time_t time);
// This station as user@host.
std::string StationName();
