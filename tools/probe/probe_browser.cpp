#include <cstdlib>

#include "fetch/browser.h"
#include "platform/qt/qt_toolkit.h"
#include "tools/probe/probe.h"

std::optional<Text> FetchPageForProbe(int& argc, char** argv, const SiteRuleTable& rules, TextView link)
{
    // The probe is a command-line tool: its browser needs no screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QtToolkitPtr toolkit = StartQtToolkit(argc, argv);
    if (!toolkit) return std::nullopt;
    Toolkit* backend = toolkit.get();
    const ToolkitOps& ops = *backend->ops;
    MainWindow window;
    window.toolkit = backend;
    window.window = ops.OpenWindow(backend, 0, 0, 500, 400, u"certledger-probe", WINDOW_CENTRED);
    window.browserControl = ops.CreateBrowser(backend, 0, 35, 500, 400, u"");
    ops.HideControl(backend, window.browserControl);
    return FetchPageByBrowser(window, rules, link, BROWSER_WAIT_MS, [backend] { backend->ops->WaitForEvent(backend); });
}
