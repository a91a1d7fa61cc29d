#include <algorithm>
#include <map>

#include "tools/probe/probe.h"

namespace {

std::string Quoted(TextView text)
{
    return '"' + TextToUtf8(text) + '"';
}

// What keeps a group name from ever being a link's site key, which is its host alone, lower-cased.
std::vector<std::string> WhyNeverASiteKey(TextView name)
{
    std::vector<std::string> reasons;
    if (name.find(u':') != TextView::npos) reasons.push_back("a port (\":\")");
    if (name.find(u'/') != TextView::npos) reasons.push_back("a \"/\"");
    if (name.find_first_of(u" \t") != TextView::npos) reasons.push_back("a space");
    if (LowerText(name) != name) reasons.push_back("capitals");
    return reasons;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items)
{
    std::string listed;
    for (std::size_t n = 0; n < items.size(); ++n)
        listed += (n == 0 ? "" : n + 1 == items.size() ? " and " : ", ") + items[n];
    return listed;
}

std::string IgnoredKeyText(const IgnoredRuleKey& ignored)
{
    const std::string key = "key " + Quoted(ignored.key);
    switch (ignored.why) {
        case IgnoredRuleKey::Why::BeforeAnyGroup:
            return key + " stands before the first [group] and is ignored";
        case IgnoredRuleKey::Why::WrongCase:
            return key + " is ignored: key names are lower case (" + TextToUtf8(LowerText(ignored.key)) + ")";
        case IgnoredRuleKey::Why::Unknown:
            break;
    }
    return key + " is no rule key and is ignored";
}

}  // namespace

std::vector<RuleFileWarning> RuleFileWarnings(const RuleFileReading& reading)
{
    if (!reading.opened) return {{std::nullopt, "the rule file cannot be read: no site has a rule"}};
    std::vector<RuleFileWarning> warnings;
    if (!reading.byteOrderMark)
        warnings.push_back({std::nullopt,
                            "no UTF-8 byte-order mark: the file is read as ANSI (code page 936, GBK), so Chinese "
                            "markers saved as UTF-8 garble and match nothing; save it as \"UTF-8 with BOM\""});

    std::map<Text, std::size_t> firstLineOf;
    for (const RuleFileGroup& group : reading.groups) {
        const auto [first, isNew] = firstLineOf.try_emplace(group.name, group.line);
        if (!isNew)
            warnings.push_back({group.line, "group [" + TextToUtf8(group.name) + "] is given again (first at line " +
                                                std::to_string(first->second) +
                                                "): its keys overwrite those given there"});
        else if (const auto reasons = WhyNeverASiteKey(group.name); !reasons.empty())
            warnings.push_back({group.line, "group [" + TextToUtf8(group.name) + "] can never match a link: it holds " +
                                                Listed(reasons) +
                                                ", but a site key is a link's host alone, in lower case"});
    }
    for (const IgnoredRuleKey& ignored : reading.ignoredKeys)
        warnings.push_back({ignored.line, IgnoredKeyText(ignored)});
    std::ranges::stable_sort(warnings, {}, [](const RuleFileWarning& warning) { return warning.line.value_or(0); });
    return warnings;
}
