#include "pipeline/scan_intake.h"

std::optional<Text> TakeCompleteScan(const MainWindow& window)
{
    Text text = window.toolkit->ops->GetText(window.toolkit, window.scanBox);
    if (text.empty() || text.back() != u'\n') return std::nullopt;
    while (!text.empty() && text.back() == u'\n') text.pop_back();
    while (!text.empty() && text.back() == u'\r') text.pop_back();
    return text;
}

SiteRule RecogniseSite(Toolkit& toolkit, const SiteRuleTable& table, TextView link)
{
    const Text siteKey = SiteKeyOf(link);
    const SiteRule& rule = RuleFor(table, siteKey);
    if (!IsSiteRecognised(rule, siteKey)) WarnUnrecognisedSite(toolkit, link);
    return rule;
}
