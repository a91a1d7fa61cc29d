// Scan intake: a scan is complete once the scanner's Enter has arrived; its site is the link's
// lower-cased host, looked up in the site rules.
#pragma once

#include <optional>

#include "app/main_window.h"
#include "rules/site_rules.h"

inline constexpr TextView UNRECOGNISED_SITE_TITLE = u"提示";
inline constexpr TextView UNRECOGNISED_SITE_TEXT = u"未能识别的链接:\r\n";

// The link in `scanBox` once its text ends with a line feed: the text without its trailing line
// feeds and then its trailing carriage returns. Nothing while the scan is still being typed.
std::optional<Text> TakeCompleteScan(const MainWindow& window);

// The lower-cased host of the link; empty when the link has no "://".
Text SiteKeyOf(TextView link);

// A site is recognised when the rule found for its key was written for that key.
inline bool IsSiteRecognised(const SiteRule& rule, TextView siteKey)
{
    return rule.name == siteKey;
}

// The rule for the link's site; an unrecognised site is warned about first and gets the empty rule.
SiteRule RecogniseSite(Toolkit& toolkit, const SiteRuleTable& table, TextView link);

// The text of the warning box for a link whose site is not recognised.
Text UnrecognisedSiteWarning(TextView link);
void WarnUnrecognisedSite(Toolkit& toolkit, TextView link);
