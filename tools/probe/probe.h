// certledger-probe — shows what a link gives under the site rules, without touching the ledger:
// the site key, the rule, the way to the page (links followed, TLS, proxy), the page, the fields
// cut out of it and what each ledger column would receive. The administrator's tool for writing
// and checking a rule, and for seeing why a site cannot be reached: it says where each marker was
// found in the page (or that it was not), and what in the rule file is read otherwise than its
// author probably meant. Exit code 0 when the site is recognised and a field was found, 1
// otherwise, 2 for wrong options.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fetch/browser.h"
#include "fetch/fetched_page.h"
#include "pipeline/pipeline.h"

struct ProbeOptions {
    std::string configPath;               // empty: the config.ini certledger reads
    std::string info;                     // "--help" or "--version": print that and nothing else
    std::optional<std::string> pagePath;  // set: the page is this file instead of a fetch
    bool json = false;
    Text link;
};

// A place in the page as an editor shows it: line and column, both from 1 (a column counts
// UTF-16 units, one per character outside the supplementary planes).
struct PagePlace {
    std::size_t line = 0;
    std::size_t column = 0;
};

// Where one field's markers were found.
struct FieldMarkers {
    std::optional<PagePlace> start;      // where the start marker begins; none when not found
    std::optional<PagePlace> end;        // where the end marker begins; none when not found after it
    std::optional<std::string> problem;  // why the field is empty; none when both markers were found
};

// What the browser fetch's readiness test (limit1, limit2) sees in the page: the stretch it looks
// for text in runs from `cutFrom` up to `cutTo`.
struct LimitMarkers {
    bool used = false;  // the rule fetches with the browser, whose wait ends on them
    std::optional<PagePlace> limit1;
    std::optional<PagePlace> limit1Again;
    std::optional<PagePlace> limit2;
    PagePlace cutFrom;
    PagePlace cutTo;
    std::size_t cutUnits = 0;
    bool ready = false;
};

struct MarkerReport {
    std::vector<FieldMarkers> fields;  // field 1 first
    LimitMarkers limits;

    bool AnyFieldFound() const;
};

// The places of the traced markers, found in one walk over the page.
MarkerReport DescribeMarkers(TextView page, const SiteRule& rule, const FieldTable& fields,
                             const ExtractionTrace& extraction, const ReadinessTrace& readiness, bool ready);

// Something in the rule file that is read otherwise than its author probably meant.
struct RuleFileWarning {
    std::optional<std::size_t> line;  // none for the file as a whole
    std::string text;
};

std::vector<RuleFileWarning> RuleFileWarnings(const RuleFileReading& reading);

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
    MarkerReport markers;
    std::vector<PlannedColumn> row;  // what each ledger column would receive
    std::optional<Text> warning;     // the operator's warning box, as it would show
    std::string ruleFile;
    std::vector<RuleFileWarning> ruleFileWarnings;
};

// The page of a site whose rule fetches with the browser, read by a hidden browser without a
// screen; none when this build or this machine has no browser.
std::optional<FetchedPage> FetchPageForProbe(int& argc, char** argv, const SiteRuleTable& rules, TextView link,
                                             const NetworkSettings& network);

void PrintJson(std::ostream& out, const ProbeResult& result);
void PrintListing(std::ostream& out, const ProbeResult& result);
