/*
 * Writes scans to the journal and reads them back. Started makes an id and appends the first line,
 * and Ended takes that id and appends the second; both go through LineOf and AppendLine, which
 * locks, writes and syncs. ScansOfJournal joins the two lines by id again, and ScansToRetry picks
 * from its result. The writing and reading halves share only the key names and outcome words, so
 * these must change together.
 */
#include "pipeline/journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/xlsx/file_handle.h"

namespace {

using nlohmann::json;

// Held for one line: a reader of the journal never sees half of it, nor two lines mixed.
class JournalLock {
public:
    // Waits until the present holder lets go. An flock belongs to the open file description, so
    // two Journals that each opened the file exclude each other even within one process.
    explicit JournalLock(int handle) : handle_(handle), held_(flock(handle, LOCK_EX) == 0) {}
    ~JournalLock()
    {
        if (held_) flock(handle_, LOCK_UN);
    }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;
    bool Held() const { return held_; }

private:
    int handle_;
    bool held_;
};

// ScansToRetry compares with the word "failed", so that name must stay the same in both places.
const char* OutcomeName(ScanOutcomeKind kind)
{
    switch (kind) {
        case ScanOutcomeKind::Saved:
            return "saved";
        case ScanOutcomeKind::Duplicate:
            return "duplicate";
        case ScanOutcomeKind::Failed:
            return "failed";
    }
    return "failed";
}

// Unique on the station: the moment to the nanosecond, the process and a count within it.
std::string NewScanId()
{
    static std::atomic<unsigned> scans{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char nanoseconds[16];
    // The padding keeps the fraction nine digits long: 5 ms is "005000000", as in the id
    // "1700000000.005000000-4242-1".
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(now.tv_nsec));
    return std::to_string(now.tv_sec) + "." + nanoseconds + "-" + std::to_string(getpid()) + "-" +
           std::to_string(++scans);
}

// Texts from pages may hold anything: what is not UTF-8 is replaced rather than thrown over.
std::string LineOf(const json& object)
{
    // An indent of -1 keeps the object on one line, and JSON escapes line breaks inside strings,
    // so the "\n" added here is the only one and ScansOfJournal can split at it.
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<std::string> StringAt(const json& object, const char* key)
{
    const auto found = object.find(key);
    // A value of another type counts as absent, since get would throw on it.
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// These members are defined here because FileHandle is incomplete in the header, and unique_ptr
// needs the whole type to delete it.
Journal::Journal(int handle) : file_(std::make_unique<FileHandle>(handle)) {}
Journal::Journal(Journal&& other) noexcept = default;
Journal& Journal::operator=(Journal&& other) noexcept = default;
Journal::~Journal() = default;

std::variant<Journal, std::string> Journal::Open(const std::filesystem::path& path)
{
    std::error_code error;
    // The error is not looked at: if the folder is missing, open fails next and its reason is
    // reported.
    std::filesystem::create_directories(path.parent_path(), error);
    const int handle = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (handle < 0) return "the journal " + path.string() + " cannot be written: " + std::strerror(errno);
    return Journal(handle);
}

bool Journal::AppendLine(const std::string& line)
{
    // Lives until the return value is worked out, so the lock covers the sync as well as the
    // write.
    const JournalLock lock(file_->Get());
    if (!lock.Held()) return false;
    // One write, so that a line is whole or absent whatever else appends meanwhile.
    ssize_t written;
    do written = write(file_->Get(), line.data(), line.size());
    while (written < 0 && errno == EINTR);
    // A short write, as on a full disk, counts as failure and is not synced.
    return written == static_cast<ssize_t>(line.size()) && fdatasync(file_->Get()) == 0;
}

std::optional<std::string> Journal::Started(TextView link, const std::filesystem::path& ledger)
{
    std::string id = NewScanId();
    const json line = {{"id", id},
                       {"time", IsoLocalTime(std::time(nullptr))},
                       {"station", StationName()},
                       {"link", TextToUtf8(link)},
                       {"ledger", ledger.string()}};
    // The id is handed out only once its line is synced, so a caller holding an id knows the start
    // is on record.
    if (!AppendLine(LineOf(line))) return std::nullopt;
    return id;
}

bool Journal::Ended(const std::string& id, const ScanOutcome& outcome)
{
    json line = {{"id", id}, {"time", IsoLocalTime(std::time(nullptr))}, {"outcome", OutcomeName(outcome.kind)}};
    if (outcome.kind == ScanOutcomeKind::Failed) line["reason"] = TextToUtf8(outcome.reason);
    if (outcome.kind != ScanOutcomeKind::Failed) line["row"] = outcome.row;
    if (outcome.kind == ScanOutcomeKind::Saved) {
        // Starts as an object so that a row without values is written as {} and not as null.
        json values = json::object();
        for (const auto& [column, value] : outcome.values) values[std::to_string(column)] = TextToUtf8(value);
        line["values"] = std::move(values);
    }
    return AppendLine(LineOf(line));
}

std::vector<JournalScan> ScansOfJournal(std::string_view journal)
{
    std::vector<JournalScan> scans;
    // Holds positions rather than pointers, because `scans` moves its elements as it grows.
    std::map<std::string, std::size_t> scanOfId;
    while (!journal.empty()) {
        const auto end = journal.find('\n');
        // With exceptions off, a broken line gives a discarded value, which is no object and is
        // skipped below. The last line may lack its "\n": `end` is then npos and substr takes the
        // rest.
        const json line = json::parse(journal.substr(0, end), nullptr, false);
        journal = end == std::string_view::npos ? std::string_view{} : journal.substr(end + 1);
        if (!line.is_object()) continue;
        const auto id = StringAt(line, "id");
        if (!id) continue;
        const auto link = StringAt(line, "link");
        const auto outcome = StringAt(line, "outcome");
        // The first line with a link opens the scan. An outcome whose id has not been opened yet
        // is dropped, and a later outcome replaces an earlier one.
        if (link && !scanOfId.contains(*id)) {
            scanOfId[*id] = scans.size();
            scans.push_back({*id, Utf8ToText(*link), StringAt(line, "ledger").value_or(""), std::nullopt});
        } else if (outcome && scanOfId.contains(*id)) {
            scans[scanOfId[*id]].outcome = *outcome;
        }
    }
    return scans;
}

std::vector<JournalScan> ScansToRetry(const std::vector<JournalScan>& scans, const std::filesystem::path& ledger)
{
    std::map<Text, std::size_t> latestOfLink;
    // Later scans overwrite earlier ones, so each link ends with its last position. For A failed,
    // B unfinished, A failed, the map holds A at 2 and B at 1, and the result is B, then A.
    for (std::size_t scan = 0; scan < scans.size(); ++scan)
        if (scans[scan].ledger == ledger) latestOfLink[scans[scan].link] = scan;
    std::vector<JournalScan> retried;
    for (std::size_t scan = 0; scan < scans.size(); ++scan) {
        const auto latest = latestOfLink.find(scans[scan].link);
        // Also drops scans into other ledgers, as their positions never entered the map.
        if (latest == latestOfLink.end() || latest->second != scan) continue;
        if (!scans[scan].outcome || *scans[scan].outcome == "failed") retried.push_back(scans[scan]);
    }
    return retried;
}

std::string IsoLocalTime(std::time_t time)
{
    std::tm local{};
    localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string text = stamp;
    // strftime gives +0800; ISO 8601's extended form, which the date and time use, is +08:00.
    if (text.size() >= 5) text.insert(text.size() - 2, ":");
    return text;
}

std::string StationName()
{
    // Zeroed and filled to one byte less than its size, so a cut host name still ends in a null.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
    std::string user;
    // An account without an entry in the user database is named by its number, as in "1000@pc-12".
    if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_name != nullptr)
        user = account->pw_name;
    else
        user = std::to_string(getuid());
    return user + "@" + host;
}
