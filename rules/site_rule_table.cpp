#include "rules/site_rules.h"

std::size_t SiteRuleTable::SlotOf(TextView key)
{
    // FNV-1a over the UTF-16 units.
    std::uint32_t hash = 2166136261u;
    for (char16_t unit : key) {
        hash ^= unit;
        hash *= 16777619u;
    }
    return hash % SITE_RULE_SLOTS;
}

const SiteRule& SiteRuleTable::RuleFor(TextView key) const
{
    static const SiteRule EMPTY_RULE;
    for (const auto& [storedKey, rule] : chains_[SlotOf(key)])
        if (storedKey == key) return rule;
    return EMPTY_RULE;
}

SiteRule& SiteRuleTable::RuleStoredFor(TextView key)
{
    Slot& slot = chains_[SlotOf(key)];
    for (auto& [storedKey, rule] : slot)
        if (storedKey == key) return rule;
    ++ruleCount_;
    return slot.emplace_back(Text(key), SiteRule{}).second;
}
