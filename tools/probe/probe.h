// certledger-probe — shows what a link gives under the site rules, without touching the ledger:
// the site key, the rule, the way to the page (links followed, TLS, proxy), the page, the fields
// cut out of it and what each ledger column would receive. The administrator's tool for writing
// and checking a rule, and for seeing why a site cannot be reached.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fetch/fetched_page.h"
#include "pipeline/pipeline.h"

struct ProbeOptions {
    std::string configPath;               // empty: the config.ini certledger reads
    std::string info;                     // "--help" or "--version": print that and nothing else
    std::optional<std::string> pagePath;  // set: the page is this file instead of a fetch
    bool json = false;
    Text link;
};

struct ProbeResult {
    Text link;
    Text siteKey;
    bool recognised = false;
    SiteRule rule;
    std::string fetch;  // "http", "web" or "file"
    Text page;
    std::optional<Text> fetchError;    // none when the page arrived complete
    std::vector<Text> redirects;       // every link followed after the first
    std::optional<TlsPeer> tls;        // the TLS of the last answer
    std::optional<std::string> proxy;  // the proxy of the last request, its password masked
    FieldTable fields;
    std::vector<PlannedColumn> row;  // what each ledger column would receive
    std::optional<Text> warning;
};

// The page of a site whose rule fetches with the browser, read by a hidden browser without a
// screen; none when this build or this machine has no browser.
std::optional<FetchedPage> FetchPageForProbe(int& argc, char** argv, const SiteRuleTable& rules, TextView link,
                                             const NetworkSettings& network);

void PrintJson(std::ostream& out, const ProbeResult& result);
void PrintListing(std::ostream& out, const ProbeResult& result);
