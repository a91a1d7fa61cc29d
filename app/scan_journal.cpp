#include "app/scan_journal.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

std::variant<std::vector<JournalScan>, std::string> ScansToRetryIn(const FileLocations& locations)
{
    std::ifstream file(locations.journal.path, std::ios::binary);
    if (!file) {
        if (errno == ENOENT) return std::vector<JournalScan>{};
        return "the journal " + locations.journal.path.string() + " cannot be read: " + std::strerror(errno);
    }
    const std::string journal{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return "the journal " + locations.journal.path.string() + " cannot be read";
    return ScansToRetry(ScansOfJournal(journal), locations.ledger.path);
}

std::string DescribeRetries(const std::vector<JournalScan>& scans)
{
    std::string described;
    for (const JournalScan& scan : scans)
        described += TextToUtf8(scan.link) + "  (" + (scan.outcome ? *scan.outcome : "interrupted") + ")\n";
    return described;
}

std::optional<Text> PendingRetriesLineFor(const FileLocations& locations)
{
    const auto scans = ScansToRetryIn(locations);
    const auto* pending = std::get_if<std::vector<JournalScan>>(&scans);
    if (pending == nullptr || pending->empty()) return std::nullopt;
    return u"有 " + Utf8ToText(std::to_string(pending->size())) +
           u" 条扫描未登记成功，可用 certledger --retry 重新登记";
}
