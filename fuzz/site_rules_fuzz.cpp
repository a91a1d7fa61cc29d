// The site-rule file reader on any bytes, read both as they are (the ANSI code page unless they
// start with a byte-order mark) and after a UTF-8 byte-order mark. The reader takes a path, so
// the bytes go through a file of this process's own, kept in memory (a file on disk made the
// runs wait on the disk rather than the reader).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rules/site_rules.h"

namespace {

struct MemoryFile {
    int descriptor = memfd_create("site-rules.ini", 0);
    std::filesystem::path path = "/proc/self/fd/" + std::to_string(descriptor);
};

const MemoryFile& RuleFile()
{
    static const MemoryFile file;
    return file;
}

void LoadFrom(std::string_view bytes)
{
    const MemoryFile& file = RuleFile();
    if (file.descriptor < 0 || ftruncate(file.descriptor, 0) != 0) std::abort();
    if (pwrite(file.descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    SiteRuleTable table;
    LoadSiteRules(table, file.path);
    // Each header adds at most one rule.
    if (table.RuleCount() > static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '['))) std::abort();

    // Asked what it met, the reader fills the same table, and names each header and ignored key
    // line once, in file order.
    SiteRuleTable checked;
    RuleFileReading reading;
    LoadSiteRules(checked, file.path, &reading);
    if (!reading.opened || reading.byteOrderMark != bytes.starts_with("\xEF\xBB\xBF")) std::abort();
    if (checked.RuleCount() != table.RuleCount() || reading.groups.size() < table.RuleCount()) std::abort();
    std::size_t lastLine = 0;
    for (const RuleFileGroup& group : reading.groups) {
        if (group.line <= lastLine) std::abort();
        lastLine = group.line;
        const SiteRule& rule = RuleFor(table, group.name);
        if (rule.name != group.name || RuleFor(checked, group.name) != rule) std::abort();
    }
    lastLine = 0;
    for (const IgnoredRuleKey& ignored : reading.ignoredKeys) {
        if (ignored.line <= lastLine) std::abort();
        lastLine = ignored.line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    LoadFrom(bytes);
    if (!bytes.starts_with("\xEF\xBB\xBF")) LoadFrom("\xEF\xBB\xBF" + std::string(bytes));
    return 0;
}
