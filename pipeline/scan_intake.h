// Scan intake: a scan is complete once the scanner's Enter has arrived; its site is the link's
// lower-cased host, looked up in the site rules.
#pragma once

#include <optional>

#include "pipeline/main_window.h"
#include "rules/site_recognition.h"
#include "rules/site_rules.h"

// The link in `scanBox` once its text ends with a line feed: the text without its trailing line
// feeds and then its trailing carriage returns. Nothing while the scan is still being typed.
std::optional<Text> TakeCompleteScan(const MainWindow& window);

// The rule for the link's site; nothing, after the warning, when the site is not recognised or its
// rule has nothing to write (a link without "://" has the empty key and so the empty rule). The
// warning is a notice: the scan box keeps the keyboard, so the next scan is typed where it belongs.
std::optional<SiteRule> RecogniseSite(Toolkit* toolkit, const SiteRuleTable& table, TextView link);
