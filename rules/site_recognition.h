// Recognising a link's site: its key is the link's lower-cased host, and the site is recognised
// when the rule found for that key was written for it. Whoever holds a toolkit announces an
// unrecognised link with a warning box of these texts (the scan intake and the browser fetch).
#pragma once

#include "rules/site_rules.h"

inline constexpr TextView UNRECOGNISED_SITE_TITLE = u"提示";
inline constexpr TextView UNRECOGNISED_SITE_TEXT = u"未能识别的链接:\r\n";

// The lower-cased host of the link (an IPv6 literal with its brackets); empty when the link has
// no "://".
Text SiteKeyOf(TextView link);

// A site is recognised when the rule found for its key was written for that key.
inline bool IsSiteRecognised(const SiteRule& rule, TextView siteKey)
{
    return rule.name == siteKey;
}

// The text of the warning box for a link whose site is not recognised.
Text UnrecognisedSiteWarning(TextView link);
