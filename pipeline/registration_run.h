// The registration run: what one text change of the scan box does, from the ledger check to the
// emptied box. Only a complete scan is registered; whatever was typed behind it while the run
// waited for a page stays in the box, so that a second scan made meanwhile is not lost.
#pragma once

#include "fetch/browser.h"
#include "fetch/http.h"
#include "pipeline/journal.h"
#include "pipeline/ledger_writer.h"
#include "pipeline/main_window.h"
#include "rules/site_rules.h"

inline const NetworkSettings NO_NETWORK_SETTINGS{};
// The reason of a registration that ran out of memory.
inline constexpr TextView OUT_OF_MEMORY_REASON = u"内存不足";

// Everything a run works with, handed over by the application that owns it.
struct Registration {
    const MainWindow& window;
    const SiteRuleTable& rules;
    const LedgerFiles& files;
    // Handles the next window event; the browser fetch keeps the window alive with it.
    EventPump waitAndDispatchEvent;
    // Where each scan is recorded before its fetch and when it ends; none when it cannot be written.
    Journal* journal = nullptr;
    RepeatedCertificates repeats = RepeatedCertificates::Refused;
    // The department's cafile and proxy.
    const NetworkSettings& network = NO_NETWORK_SETTINGS;
};

// Whether the rule asks for the hidden browser: its `gethtml` is exactly "web".
inline bool FetchesWithBrowser(const SiteRule& rule)
{
    return rule.gethtml == u"web";
}

// The link fetched by HTTP, with the settings every registration uses.
FetchedPage FetchPageOverHttp(TextView link, const NetworkSettings& network);

// The page the rule asks for: through the hidden browser or by one HTTP request.
FetchedPage FetchPage(const Registration& registration, const SiteRule& rule, TextView link);

// Registers the scan in the box, if it is complete, and says how it ended.
std::optional<ScanOutcome> RegisterScan(const Registration& registration);

// What the box holds behind the registered scan's text: normally nothing. A box that no longer
// begins with the scan's text was changed by someone else and keeps nothing of it.
Text TextTypedAfterScan(TextView boxText, TextView scanText);
