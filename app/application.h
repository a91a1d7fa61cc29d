// app — the program's spine: the platform services, the one window with its five controls, and
// the event loop that hands every text change of the scan box to the registration run.
//
// Contract: RunApplication builds the window on a started toolkit and loops on
// WaitAndDispatchEvent until the close-window event. Only one registration runs at a time: a text
// change of the scan box that arrives while one runs (the browser fetch handles events while it
// waits) starts nothing; the run leaves what was typed meanwhile in the box, and the text change
// that this causes registers it next. The desktop program (app/main.cpp) adds the Qt toolkit around
// it; everything here runs as well on the headless toolkit of the tests.
#pragma once

#include <filesystem>

#include "pipeline/journal.h"
#include "pipeline/ledger_writer.h"
#include "pipeline/main_window.h"
#include "platform/net/open.h"
#include "platform/system/system.h"
#include "rules/site_rules.h"

inline constexpr TextView WINDOW_TITLE = u"计量检定登记";
inline constexpr TextView SCAN_LABEL_TEXT = u"二维码扫描输入位置：";
inline constexpr TextView LOG_LABEL_TEXT = u"台账登记日志：";
constexpr int WINDOW_WIDTH = 500;
constexpr int WINDOW_HEIGHT = 400;
constexpr unsigned MAIN_WINDOW_FLAGS =
    WINDOW_CENTRED | WINDOW_TITLE_BAR | WINDOW_MINIMIZE_BOX | WINDOW_NO_MAXIMIZE | WINDOW_FIXED_SIZE;

struct Application {
    MainWindow window;
    SiteRuleTable rules;
    LedgerFiles files;
    Journal* journal = nullptr;  // the station's journal, when it can be written
    RepeatedCertificates repeats = RepeatedCertificates::Refused;
    NetworkSettings network;  // the department's cafile and proxy
    bool registrationRunning = false;
};

// OLE and COM for this thread, and the spreadsheet server behind "Excel.Application".
void StartPlatformServices();
void StopPlatformServices();

// The window, then its controls in this order: hidden browser, scan label, scan box, log label,
// log box.
MainWindow OpenMainWindow(Toolkit& toolkit);

// Waits for the next event, runs RegisterScan for a text change of the scan box unless a
// registration is running, and returns the event.
ToolkitEvent WaitAndDispatchEvent(Application& application);

// Reads the rules from `configPath`, opens the window, puts `firstLogLine` (if any) into the log,
// focuses the scan box and handles events until the window is to be closed; registrations go to
// `files` and fetch over `network`.
void RunApplication(Application& application, Toolkit& toolkit, const std::filesystem::path& configPath,
                    const LedgerFiles& files, const std::optional<Text>& firstLogLine = std::nullopt,
                    const NetworkSettings& network = {});
