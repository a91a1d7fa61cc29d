/*
 * Runs the window's event loop with the site rules read from the program folder. RunApplication
 * prepares the Application object and repeats WaitAndDispatchEvent until that returns the
 * close-window event. A text change in the scan box starts RegisterScan, whose callback re-enters
 * WaitAndDispatchEvent; the shared registrationRunning flag decides whether that nested call may
 * start a registration.
 */
#include "app/application.h"
#include "pipeline/registration_run.h"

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
        // The guard lives until RegisterScan has returned or thrown, so a text change met by the
        // callback finds the flag set and starts nothing.
        const RunningRegistration running(application.registrationRunning);
        RegisterScan({application.window, application.rules, application.files,
                      [&application] { WaitAndDispatchEvent(application); }});
    }
    return event;
}

void RunApplication(Application& application, Toolkit& toolkit, const std::filesystem::path& programDir)
{
    application.programDir = programDir;
    application.files = LedgerFilesIn(programDir);
    LoadSiteRules(application.rules, programDir / std::filesystem::path(Text(CONFIG_FILE_NAME)));
    application.window = OpenMainWindow(toolkit);
    ToolkitSetFocus(&toolkit, application.window.scanBox);
    while (WaitAndDispatchEvent(application) != ToolkitEvent::CloseWindow) {}
}
