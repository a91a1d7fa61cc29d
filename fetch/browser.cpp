#include "fetch/browser.h"

#include <chrono>
#include <optional>
#include <string>

#include "fetch/http_internal.h"
#include "platform/com/browser_interfaces.h"
#include "platform/com/interface_ref.h"
#include "platform/com/oleauto.h"
#include "rules/site_recognition.h"

namespace {

// The browser control's automation interface, when its window hosts one that answers it.
InterfaceRef<IWebBrowser2> BrowserAutomationOf(Toolkit* toolkit, ControlHandle browserControl)
{
    InterfaceRef<IUnknown> control;
    InterfaceRef<IWebBrowser2> browser;
    if (SUCCEEDED(AtlAxGetControl(ToolkitWindowOf(toolkit, browserControl), control.Receive())) && control)
        control->QueryInterface(IID_IWebBrowser2, browser.ReceiveVoid());
    return browser;
}

// The outer HTML of the document element of the browser's current document; nothing when any
// step fails or gives nothing.
std::optional<Text> ReadDocumentHtml(IWebBrowser2& browser)
{
    InterfaceRef<IDispatch> document;
    if (FAILED(browser.get_Document(document.Receive())) || !document) return std::nullopt;
    InterfaceRef<IHTMLDocument3> document3;
    if (FAILED(document->QueryInterface(IID_IHTMLDocument3, document3.ReceiveVoid())) || !document3)
        return std::nullopt;
    InterfaceRef<IHTMLElement> element;
    if (FAILED(document3->get_documentElement(element.Receive())) || !element) return std::nullopt;
    BSTR html = nullptr;
    if (FAILED(element->get_outerHTML(&html)) || html == nullptr) return std::nullopt;
    Text text(html, SysStringLen(html));
    SysFreeString(html);
    return text;
}

// Line breaks and the spaces around the text do not count as content. Looked for in place: the
// stretch may be most of a large page.
bool HoldsText(TextView text)
{
    return text.find_first_not_of(u"\r\n ") != TextView::npos;
}

// The control's timer ticks, on for as long as the wait runs.
class TimerTicks {
public:
    explicit TimerTicks(Toolkit* toolkit) : toolkit_(toolkit) { ToolkitSetTimerTicks(toolkit_, true); }
    ~TimerTicks() { ToolkitSetTimerTicks(toolkit_, false); }
    TimerTicks(const TimerTicks&) = delete;
    TimerTicks& operator=(const TimerTicks&) = delete;

private:
    Toolkit* toolkit_;
};

// Points the browser at the proxy the link would be fetched through by HTTP; none where that
// proxy cannot be used (the HTTP fetch says why; the browser then tries the site itself).
std::optional<std::string> UseProxyFor(Toolkit* toolkit, TextView url, const NetworkSettings& network)
{
    const LinkParts link = SplitLink(url);
    const ProxyChoice choice = ChooseProxy(network.proxy, link.secure, TextToUtf8(link.host));
    if (!choice.server) {
        ToolkitSetBrowserProxy(toolkit, nullptr);
        return std::nullopt;
    }
    const BrowserProxy proxy{Utf8ToText(choice.server->host), choice.server->port, Utf8ToText(choice.server->user),
                             Utf8ToText(choice.server->password)};
    ToolkitSetBrowserProxy(toolkit, &proxy);
    return choice.server->shown;
}

}  // namespace

ControlHandle CreateHiddenBrowser(Toolkit* toolkit)
{
    const ControlHandle browser = ToolkitCreateBrowser(toolkit, 0, 35, 500, 400, u"");
    ToolkitHideControl(toolkit, browser);
    return browser;
}

bool IsPageReady(TextView html, TextView startMarker, TextView endMarker, ReadinessTrace* trace)
{
    // The stretch looked at: after the start marker's first occurrence up to its next one (or the
    // end), nothing when it does not occur; then the part of it before the end marker.
    ReadinessTrace found;
    found.cutTo = html.size();
    if (!startMarker.empty()) {
        const std::size_t first = html.find(startMarker);
        if (first == TextView::npos) {
            found.cutTo = 0;
        } else {
            found.startAt = first;
            found.cutFrom = first + startMarker.size();
            const std::size_t again = html.find(startMarker, found.cutFrom);
            if (again != TextView::npos) found.startAgainAt = found.cutTo = again;
        }
    }
    if (!endMarker.empty() && found.cutFrom < found.cutTo) {
        const std::size_t end = html.substr(0, found.cutTo).find(endMarker, found.cutFrom);
        if (end != TextView::npos) found.endAt = found.cutTo = end;
    }
    if (trace) *trace = found;
    if (startMarker.empty() && endMarker.empty()) return true;
    return HoldsText(html.substr(found.cutFrom, found.cutTo - found.cutFrom));
}

FetchedPage FetchBrowserPage(Toolkit* toolkit, ControlHandle browserControl, const SiteRuleTable& rules, TextView url,
                             std::int32_t timeoutMs, const EventPump& waitAndDispatchEvent,
                             const NetworkSettings& network)
{
    const InterfaceRef<IWebBrowser2> browser = BrowserAutomationOf(toolkit, browserControl);
    const std::optional<std::string> proxy = UseProxyFor(toolkit, url, network);
    ToolkitSetText(toolkit, browserControl, url);

    const Text siteKey = SiteKeyOf(url);
    const SiteRule& rule = RuleFor(rules, siteKey);
    if (!IsSiteRecognised(rule, siteKey)) {
        // The loading that began goes on; the control is left as it is.
        ToolkitShowNotice(toolkit, UNRECOGNISED_SITE_TITLE, UnrecognisedSiteWarning(url), MessageIcon::Warning);
        return {{}, FetchFailure{FetchFailureKind::NoRule}};
    }

    const Text startMarker = rule.limit1;
    const Text endMarker = rule.limit2;

    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timeoutMs);
    bool done = false;
    Text lastHtml;
    std::optional<BrowserProblem> refusal;
    {
        // Without ticks, a quiet page would leave the wait asleep long past the time limit.
        TimerTicks ticks(toolkit);
        while (!done && std::chrono::steady_clock::now() - start < limit &&
               !(refusal = ToolkitBrowserLoadProblem(toolkit, browserControl))) {
            if (browser) {
                if (std::optional<Text> html = ReadDocumentHtml(*browser.Get())) {
                    lastHtml = std::move(*html);
                    done = IsPageReady(lastHtml, startMarker, endMarker);
                }
            }
            waitAndDispatchEvent();
        }
    }
    ToolkitSetPageSource(toolkit, browserControl, u"");
    FetchedPage page;
    page.proxy = proxy;
    // The engine's error page for a refused certificate is no certificate page.
    if (refusal) {
        const auto kind = refusal->kind == BrowserProblem::Kind::EngineUnavailable
                              ? FetchFailureKind::BrowserUnavailable
                              : FetchFailureKind::BrowserRefused;
        page.fetchError = FetchFailure{kind, false, 0, 0, 0, std::move(refusal->words)};
        return page;
    }
    std::erase(lastHtml, u'\r');
    page.text = std::move(lastHtml);
    if (!done) page.fetchError = FetchFailure{FetchFailureKind::NotReady, false, 0, 0, timeoutMs};
    return page;
}

Text FetchPageByBrowser(Toolkit* toolkit, ControlHandle browserControl, const SiteRuleTable& rules, TextView url,
                        std::int32_t timeoutMs, const EventPump& waitAndDispatchEvent, const NetworkSettings& network)
{
    return FetchBrowserPage(toolkit, browserControl, rules, url, timeoutMs, waitAndDispatchEvent, network).text;
}
