#include "app/application.h"
#include "fetch/browser.h"

MainWindow OpenMainWindow(Toolkit& toolkit)
{
    MainWindow window;
    window.toolkit = &toolkit;
    window.window = ToolkitOpenWindow(&toolkit, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE, MAIN_WINDOW_FLAGS);
    window.browserControl = CreateHiddenBrowser(&toolkit);
    window.scanLabel = ToolkitCreateLabel(&toolkit, 10, 5, 480, 20, SCAN_LABEL_TEXT);
    window.scanBox = ToolkitCreateRichEdit(&toolkit, 10, 25, 480, 50, false);
    window.logLabel = ToolkitCreateLabel(&toolkit, 10, 80, 480, 20, LOG_LABEL_TEXT);
    window.logBox = ToolkitCreateRichEdit(&toolkit, 10, 100, 480, 300, true);
    return window;
}
