// certledger-probe — shows what a link gives under the site rules, without touching the ledger:
// the site key, the rule, the page, the fields cut out of it and what each ledger column would
// receive. The administrator's tool for writing and checking a rule.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"

struct ProbeOptions {
    std::string configPath;               // empty: config.ini next to the program
    std::optional<std::string> pagePath;  // set: the page is this file instead of a fetch
    bool json = false;
    Text link;
};

// What one ledger column would receive.
struct ProbeColumn {
    std::size_t column = 0;
    ColumnSource source;
    bool untouched = false;  // a field reference beyond the last field: the cell keeps its content
    Text text;               // what is written, for a constant or a field
};

struct ProbeResult {
    Text link;
    Text siteKey;
    bool recognised = false;
    SiteRule rule;
    std::string fetch;  // "http", "web" or "file"
    Text page;
    FieldTable fields;
    std::vector<ProbeColumn> row;
    std::optional<Text> warning;
};

// The columns of a ledger row filled from `fields` by `writeorder`.
std::vector<ProbeColumn> ProbeRow(TextView writeorder, const FieldTable& fields);

// The page of a site whose rule fetches with the browser, read by a hidden browser without a
// screen; none when this build or this machine has no browser.
std::optional<Text> FetchPageForProbe(int& argc, char** argv, const SiteRuleTable& rules, TextView link);

void PrintJson(std::ostream& out, const ProbeResult& result);
void PrintListing(std::ostream& out, const ProbeResult& result);
