#include "pipeline/scan_intake.h"

#include "pipeline/column_sources.h"

std::optional<Text> TakeCompleteScan(const MainWindow& window)
{
    Text text = ToolkitGetText(window.toolkit, window.scanBox);
    if (text.empty() || text.back() != u'\n') return std::nullopt;
    while (!text.empty() && text.back() == u'\n') text.pop_back();
    while (!text.empty() && text.back() == u'\r') text.pop_back();
    return text;
}

std::optional<SiteRule> RecogniseSite(Toolkit* toolkit, const SiteRuleTable& table, TextView link)
{
    const Text siteKey = SiteKeyOf(link);
    const SiteRule& rule = RuleFor(table, siteKey);
    if (IsSiteRecognised(rule, siteKey) && !WritesNothing(rule.writeorder)) return rule;
    ToolkitShowNotice(toolkit, UNRECOGNISED_SITE_TITLE, UnrecognisedSiteWarning(link), MessageIcon::Warning);
    return std::nullopt;
}
