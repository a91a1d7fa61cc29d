// The fetch through the hidden browser control, for sites whose pages are built by scripts: the
// link is loaded into the control and its live document is read until the site rule's markers
// enclose text, or until the time limit passes. Window events go on being handled meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "fetch/fetched_page.h"
#include "platform/net/open.h"
#include "platform/toolkit/toolkit.h"
#include "rules/site_rules.h"

constexpr std::int32_t BROWSER_WAIT_MS = 10000;

// Waits for the next window event and handles it (the application's WaitAndDispatchEvent).
using EventPump = std::function<void()>;

// The document's HTML as the browser serialises it, every CR removed; empty for a site without a
// rule (after the warning), when nothing could be read, or when the browser refused the page's
// certificate. `browserControl` is the toolkit's hidden browser control; it goes through the proxy
// that `network` and the environment choose for the link, as the HTTP fetch would. Beside the
// page, how the fetch ended: no fetchError when the page was ready, else why not ("no ready page
// within 10 s", "certificate not trusted (…)").
FetchedPage FetchBrowserPage(Toolkit* toolkit, ControlHandle browserControl, const SiteRuleTable& rules, TextView url,
                             std::int32_t timeoutMs, const EventPump& waitAndDispatchEvent,
                             const NetworkSettings& network = {});

// The page text of FetchBrowserPage alone.
Text FetchPageByBrowser(Toolkit* toolkit, ControlHandle browserControl, const SiteRuleTable& rules, TextView url,
                        std::int32_t timeoutMs, const EventPump& waitAndDispatchEvent,
                        const NetworkSettings& network = {});

// The hidden browser control the fetch loads pages into, made in the toolkit's current window.
ControlHandle CreateHiddenBrowser(Toolkit* toolkit);

// Where the readiness test found its markers in the HTML (0-based offsets) and the stretch it
// looked for content in, [cutFrom, cutTo): what a rule's author needs to see why a page never
// counts as ready.
struct ReadinessTrace {
    std::optional<std::size_t> startAt;       // the start marker's first occurrence
    std::optional<std::size_t> startAgainAt;  // its next one, where the stretch ends
    std::optional<std::size_t> endAt;         // the end marker's first occurrence within the stretch
    std::size_t cutFrom = 0;
    std::size_t cutTo = 0;
};

// Whether the HTML holds text between the start and the end marker (either may be empty). With
// `trace`, the same test also records what it found.
bool IsPageReady(TextView html, TextView startMarker, TextView endMarker, ReadinessTrace* trace = nullptr);
