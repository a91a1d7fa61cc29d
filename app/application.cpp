/*
 * Starts and stops the platform services, builds the main window and runs the event loop that
 * turns scans into registrations. RunApplication fills the shared Application object, then calls
 * WaitAndDispatchEvent until it returns the close-window event. A text change in the scan box
 * leads to RegisterScan, which receives a callback into WaitAndDispatchEvent, so event handling
 * can nest. The registrationRunning flag keeps a nested call from starting a second registration.
 */
#include "app/application.h"
#include "fetch/browser.h"
#include "pipeline/registration_run.h"
#include "platform/com/registry.h"
#include "platform/spreadsheet/spreadsheet_server.h"

void StartPlatformServices()
{
    OleInitialize(nullptr);
    CoInitialize(nullptr);
    RegisterSpreadsheetServer();
}

void StopPlatformServices()
{
    // Undoes the two initialisations in reverse order, one uninitialise for each, because OLE is
    // built on COM.
    CoUninitialize();
    OleUninitialize();
}

MainWindow OpenMainWindow(Toolkit& toolkit)
{
    MainWindow window;
    window.toolkit = &toolkit;
    window.window = ToolkitOpenWindow(&toolkit, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE, MAIN_WINDOW_FLAGS);
    window.browserControl = CreateHiddenBrowser(&toolkit);
    // The four numbers are x, y, width and height. The controls stack without overlap: the log box
    // ends at 100 + 300 = 400, which is WINDOW_HEIGHT, and 10 + 480 = 490 leaves 10 free in
    // WINDOW_WIDTH.
    window.scanLabel = ToolkitCreateLabel(&toolkit, 10, 5, 480, 20, SCAN_LABEL_TEXT);
    window.scanBox = ToolkitCreateRichEdit(&toolkit, 10, 25, 480, 50, false);
    window.logLabel = ToolkitCreateLabel(&toolkit, 10, 80, 480, 20, LOG_LABEL_TEXT);
    window.logBox = ToolkitCreateRichEdit(&toolkit, 10, 100, 480, 300, true);
    return window;
}

namespace {

bool IsScanBoxTextChange(const Application& application, ToolkitEvent event)
{
    Toolkit* toolkit = application.window.toolkit;
    return event == ToolkitEvent::ControlEvent && ToolkitEventControl(toolkit) == application.window.scanBox &&
           ToolkitEventType(toolkit) == ControlEventType::TextChange;
}

// Marks a registration as running for as long as it lives.
class RunningRegistration {
public:
    explicit RunningRegistration(bool& running) : running(running) { running = true; }
    ~RunningRegistration() { running = false; }
    RunningRegistration(const RunningRegistration&) = delete;
    RunningRegistration& operator=(const RunningRegistration&) = delete;

private:
    bool& running;
};

}  // namespace

ToolkitEvent WaitAndDispatchEvent(Application& application)
{
    Toolkit* toolkit = application.window.toolkit;
    const ToolkitEvent event = ToolkitWaitForEvent(toolkit);
    if (IsScanBoxTextChange(application, event) && !application.registrationRunning) {
        // Set before RegisterScan and cleared when this scope ends, also by an exception; a flag
        // left set would block every later scan.
        const RunningRegistration running(application.registrationRunning);
        RegisterScan({application.window, application.rules, application.files,
                      [&application] { WaitAndDispatchEvent(application); }, application.journal, application.repeats,
                      application.network});
    }
    return event;
}

void RunApplication(Application& application, Toolkit& toolkit, const std::filesystem::path& configPath,
                    const LedgerFiles& files, const std::optional<Text>& firstLogLine, const NetworkSettings& network)
{
    application.files = files;
    application.network = network;
    LoadSiteRules(application.rules, configPath);
    application.window = OpenMainWindow(toolkit);
    if (firstLogLine) ToolkitAddLine(&toolkit, application.window.logBox, 0, *firstLogLine);
    ToolkitSetFocus(&toolkit, application.window.scanBox);
    while (WaitAndDispatchEvent(application) != ToolkitEvent::CloseWindow) {}
}
