// rules — what certledger knows about each certificate site, read once from config.ini.
//
// Contract: a `SiteRule` is nine texts; the `SiteRuleTable` maps a site key to its rule, keys
// compared exactly (case-sensitive, untrimmed). `RuleFor` never fails: a key without a rule gives
// the empty rule, whose `name` is empty. `LoadSiteRules` reads config.ini (UTF-8 after a byte-order
// mark, the ANSI code page otherwise) and reports nothing: an unreadable file leaves the table
// as it was. A tool that checks a rule file may ask it for what it met on the way. The table is filled at start-up and
// only read afterwards. A link's site key, whether its site is recognised, and the warning about one that is not are in
// site_recognition.h.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/text/text.h"

struct SiteRule {
    Text name;         // the group name: the site key the rule was written for
    Text gethtml;      // "web": fetch with the hidden browser; anything else: plain HTTP
    Text limit1;       // start marker of the browser's page-readiness test
    Text limit2;       // end marker of that test
    Text replace;      // "nocase": markers are found without regard to letter case
    Text textprocess;  // kept, unused
    Text tags;         // kept, unused
    Text tagcode;      // field markers: items joined by "$$", each start "####" end
    Text writeorder;   // ledger column sources, joined by ","

    bool operator==(const SiteRule&) const = default;
};

constexpr std::size_t SITE_RULE_SLOTS = 512;

class SiteRuleTable {
public:
    // The rule stored under `key`, or the empty rule when there is none.
    const SiteRule& RuleFor(TextView key) const;
    // The rule stored under `key`, stored empty first when there is none.
    SiteRule& RuleStoredFor(TextView key);
    std::size_t RuleCount() const { return ruleCount_; }

private:
    using Slot = std::vector<std::pair<Text, SiteRule>>;  // the chain of one hash slot
    static std::size_t SlotOf(TextView key);

    std::array<Slot, SITE_RULE_SLOTS> chains_;
    std::size_t ruleCount_ = 0;
};

inline const SiteRule& RuleFor(const SiteRuleTable& table, TextView key)
{
    return table.RuleFor(key);
}

// A group header of config.ini (lines count from 1).
struct RuleFileGroup {
    std::size_t line;
    Text name;
};

// A key line that sets nothing.
struct IgnoredRuleKey {
    enum class Why { BeforeAnyGroup, WrongCase, Unknown };
    std::size_t line;
    Text key;
    Why why;
};

// What one reading of config.ini met. The table is filled the same whether or not it is asked for.
struct RuleFileReading {
    bool opened = false;
    bool byteOrderMark = false;  // without it the file was read in the ANSI code page
    std::vector<RuleFileGroup> groups;
    std::vector<IgnoredRuleKey> ignoredKeys;
};

void LoadSiteRules(SiteRuleTable& table, const std::filesystem::path& path, RuleFileReading* reading = nullptr);
