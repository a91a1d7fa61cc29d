#include "pipeline/registration_run.h"

#include <new>

#include "fetch/http.h"
#include "pipeline/scan_intake.h"

FetchedPage FetchPageOverHttp(TextView link, const NetworkSettings& network)
{
    return FetchHttpPage(link, METHOD_GET, u"", u"", HTTP_IDLE_TIMEOUT_MS, HTTP_CHUNK_SIZE, HTTP_USER_AGENT, nullptr,
                         DEFAULT_HTTP_WAIT_LIMITS, network);
}

FetchedPage FetchPage(const Registration& registration, const SiteRule& rule, TextView link)
{
    if (FetchesWithBrowser(rule))
        return FetchBrowserPage(registration.window.toolkit, registration.window.browserControl, registration.rules,
                                link, BROWSER_WAIT_MS, registration.waitAndDispatchEvent, registration.network);
    return FetchPageOverHttp(link, registration.network);
}

Text TextTypedAfterScan(TextView boxText, TextView scanText)
{
    if (!boxText.starts_with(scanText)) return {};
    return Text(boxText.substr(scanText.size()));
}

std::optional<ScanOutcome> RegisterScan(const Registration& registration)
{
    EnsureLedgerFile(registration.files);
    const MainWindow& window = registration.window;
    Toolkit* toolkit = window.toolkit;
    // The box text as the scan was taken: what is added behind it during the run is another scan.
    const Text scanText = ToolkitGetText(toolkit, window.scanBox);
    const std::optional<Text> link = TakeCompleteScan(window);
    if (!link) return std::nullopt;
    // The operator has gone on scanning: a warning about an earlier scan has been seen.
    ToolkitCloseNotices(toolkit);

    Journal* journal = registration.journal;
    const std::optional<std::string> scanId =
        journal != nullptr ? journal->Started(*link, registration.files.ledgerPath) : std::nullopt;
    const std::optional<SiteRule> rule = RecogniseSite(toolkit, registration.rules, *link);
    ScanOutcome outcome;
    if (rule) {
        try {
            outcome = WriteLedgerRow(window, registration.files, *rule, FetchPage(registration, *rule, *link), *link,
                                     registration.repeats);
        } catch (const std::bad_alloc&) {
            // The scan is not lost without a word: what it held is gone, and its line says why.
            outcome = ScanOutcome{};
            outcome.reason = OUT_OF_MEMORY_REASON;
            AppendFailureLine(window, *link, outcome.reason);
        }
    } else {
        outcome.reason = UNRECOGNISED_LINK_REASON;
        AppendFailureLine(window, *link, outcome.reason);  // after the warning box
    }
    if (scanId) journal->Ended(*scanId, outcome);

    const Text remainder = TextTypedAfterScan(ToolkitGetText(toolkit, window.scanBox), scanText);
    ToolkitSetText(toolkit, window.scanBox, remainder);
    ToolkitSetFocus(toolkit, window.scanBox);
    return outcome;
}
