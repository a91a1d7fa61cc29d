#include "tools/probe/probe.h"

#ifdef CERTLEDGER_PROBE_HAS_BROWSER
#include <cstdlib>
#include <iostream>

#include "fetch/browser.h"
#include "platform/toolkit/desktop_toolkit.h"

std::optional<FetchedPage> FetchPageForProbe(int& argc, char** argv, const SiteRuleTable& rules, TextView link,
                                             const NetworkSettings& network)
{
    // The probe is a command-line tool: its browser needs no screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto started = StartDesktopToolkit(argc, argv);
    if (const auto* problem = std::get_if<std::string>(&started)) {
        std::cerr << "certledger-probe: " << *problem << '\n';
        return std::nullopt;
    }
    const DesktopToolkitPtr toolkit = std::move(std::get<DesktopToolkitPtr>(started));
    if (!toolkit) return std::nullopt;
    Toolkit* backend = toolkit.get();
    ToolkitOpenWindow(backend, 0, 0, 500, 400, u"certledger-probe", WINDOW_CENTRED);
    const ControlHandle browser = CreateHiddenBrowser(backend);
    return FetchBrowserPage(
        backend, browser, rules, link, BROWSER_WAIT_MS, [backend] { ToolkitWaitForEvent(backend); }, network);
}
#else
std::optional<FetchedPage> FetchPageForProbe(int&, char**, const SiteRuleTable&, TextView, const NetworkSettings&)
{
    return std::nullopt;  // built without the desktop toolkit
}
#endif
