#include "pipeline/scan_intake.h"

std::optional<Text> TakeCompleteScan(const MainWindow& window)
{
    Text text = ToolkitGetText(window.toolkit, window.scanBox);
    if (text.empty() || text.back() != u'\n') return std::nullopt;
    while (!text.empty() && text.back() == u'\n') text.pop_back();
    while (!text.empty() && text.back() == u'\r') text.pop_back();
    return text;
}

SiteRule RecogniseSite(Toolkit* toolkit, const SiteRuleTable& table, TextView link)
{
    const Text siteKey = SiteKeyOf(link);
    const SiteRule& rule = RuleFor(table, siteKey);
    if (!IsSiteRecognised(rule, siteKey))
        ToolkitShowMessageBox(toolkit, UNRECOGNISED_SITE_TITLE, UnrecognisedSiteWarning(link), MessageIcon::Warning);
    return rule;
}
