#include "app/application.h"

MainWindow OpenMainWindow(Toolkit& toolkit)
{
    const ToolkitOps& ops = *toolkit.ops;
    MainWindow window;
    window.toolkit = &toolkit;
    window.window = ops.OpenWindow(&toolkit, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE, MAIN_WINDOW_FLAGS);
    window.browserControl = ops.CreateBrowser(&toolkit, 0, 35, 500, 400, u"");
    ops.HideControl(&toolkit, window.browserControl);
    window.scanLabel = ops.CreateLabel(&toolkit, 10, 5, 480, 20, SCAN_LABEL_TEXT);
    window.scanBox = ops.CreateRichEdit(&toolkit, 10, 25, 480, 50, false);
    window.logLabel = ops.CreateLabel(&toolkit, 10, 80, 480, 20, LOG_LABEL_TEXT);
    window.logBox = ops.CreateRichEdit(&toolkit, 10, 100, 480, 300, true);
    return window;
}
