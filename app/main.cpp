// The desktop program: the application of app/application.h on the desktop toolkit, and
// registration without the window (app/headless_registration.h) on the headless toolkit, or on the
// desktop toolkit offscreen when a link's site needs the browser. The desktop toolkit is a module
// loaded only then (platform/toolkit/desktop_toolkit.h): every other run starts without Qt.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "app/application.h"
#include "app/command_line.h"
#include "app/file_locations.h"
#include "app/headless_registration.h"
#include "app/scan_journal.h"
#include "platform/toolkit/desktop_toolkit.h"
#include "platform/toolkit/headless_toolkit.h"

namespace {

constexpr const char* NO_DISPLAY_MESSAGE =
    "certledger: no display can be reached; set DISPLAY (or WAYLAND_DISPLAY), or run it under xvfb-run\n";

constexpr const char* HELP_TEXT =
    "Registers calibration certificates in the ledger workbook: scan a certificate's QR code into the\n"
    "window, or pass links with --register.\n"
    "\n"
    "  --config FILE         the site rules (config.ini)\n"
    "  --template FILE       the workbook a missing ledger is made from (s1.xlsx)\n"
    "  --ledger FILE         the ledger workbook\n"
    "  --journal FILE        the station's journal of scans (JSON lines)\n"
    "  --where               print the four paths and where each came from, and every problem\n"
    "                        of the settings file and the paths, then exit\n"
    "  --register LINK...    register the links without the window; each log line is printed\n"
    "  --register-from FILE  the same for the links of FILE, one a line (- for standard input)\n"
    "  --retry               register again every scan of the journal that failed or was interrupted\n"
    "  --retry --list        print those scans without registering them\n"
    "  --help, --version\n"
    "\n"
    "Paths not given come from the settings file certledger.conf (lines \"config = ...\", \"template = ...\",\n"
    "\"ledger = ...\", \"journal = ...\"; a \"#\" after a space starts a comment, a value may be quoted and\n"
    "\"~/\" is the home folder), else from the copy's own layout. A copy run from a folder that holds\n"
    "config.ini (a build folder, a portable copy) reads only the certledger.conf beside itself and keeps\n"
    "its files there. An installed copy reads $XDG_CONFIG_HOME/certledger/certledger.conf\n"
    "(~/.config/certledger/), else /etc/certledger/certledger.conf, and takes the installed config.ini and\n"
    "s1.xlsx, the ledger in the documents folder and the journal in $XDG_STATE_HOME/certledger/.\n"
    "A certificate already in the ledger is not added again unless certledger.conf says\n"
    "\"duplicates = add\". The same file may name \"cafile = ...\" (a department's own root, trusted beside\n"
    "the system's store), \"proxy = http://[user:password@]host:port\" and \"noproxy = ...\", which take\n"
    "precedence over http_proxy, https_proxy and no_proxy.\n"
    "Exit codes of --where: 0 when the files can be used, 1 when not (each problem on stderr).\n"
    "Exit codes of --register and --retry: 0 all registered, 1 any failed, 2 usage.\n";

constexpr const char* NO_BROWSER_MESSAGE =
    "certledger: the browser that a site's rule (gethtml=web) needs cannot be started\n";

// The desktop toolkit from its module; null after one line on stderr: the module's file and the
// loader's reason, or `noToolkitMessage` when the toolkit cannot start.
DesktopToolkitPtr StartToolkit(int& argc, char** argv, const char* noToolkitMessage)
{
    auto started = StartDesktopToolkit(argc, argv);
    if (const auto* problem = std::get_if<std::string>(&started)) {
        std::cerr << "certledger: " << *problem << '\n';
        return nullptr;
    }
    DesktopToolkitPtr toolkit = std::move(std::get<DesktopToolkitPtr>(started));
    if (!toolkit) std::fputs(noToolkitMessage, stderr);
    return toolkit;
}

// Closes the window and its controls, then OLE and COM.
void ShutdownApplication(DesktopToolkitPtr toolkit)
{
    toolkit.reset();
    StopPlatformServices();
}

LedgerFiles LedgerFilesOf(const FileLocations& locations)
{
    return {locations.ledger.path, locations.templateFile.path};
}

RepeatedCertificates RepeatsOf(const FileLocations& locations)
{
    return locations.duplicatesAdded ? RepeatedCertificates::Added : RepeatedCertificates::Refused;
}

// Each problem on a line of stderr; true when there was any.
bool ReportProblems(const std::vector<std::string>& problems)
{
    for (const std::string& problem : problems) std::cerr << "certledger: " << problem << '\n';
    return !problems.empty();
}

// The whole run of the window from start-up to shutdown: 0, or 1 with a message on stderr when
// no display can be reached or the files cannot be used (shown in a box as well).
int StartApplication(char* programName, const FileLocations& locations)
{
    int toolkitArgc = 1;  // certledger's own options are not Qt's
    char* toolkitArgv[] = {programName, nullptr};
    DesktopToolkitPtr toolkit = StartToolkit(toolkitArgc, toolkitArgv, NO_DISPLAY_MESSAGE);
    if (!toolkit) return 1;
    MakeDefaultLedgerFolder(locations);
    if (const auto problems = LocationProblems(locations); ReportProblems(problems)) {
        std::string shown;
        for (const std::string& problem : problems) shown += (shown.empty() ? "" : "\n") + problem;
        ToolkitShowMessageBox(toolkit.get(), u"certledger", Utf8ToText(shown), MessageIcon::Warning);
        return 1;
    }
    auto journal = Journal::Open(locations.journal.path);
    if (const auto* journalProblem = std::get_if<std::string>(&journal)) {
        std::cerr << "certledger: " << *journalProblem << '\n';
        ToolkitShowMessageBox(toolkit.get(), u"certledger", Utf8ToText(*journalProblem), MessageIcon::Warning);
    }
    StartPlatformServices();
    {
        const auto application = std::make_unique<Application>();
        application->journal = std::get_if<Journal>(&journal);
        application->repeats = RepeatsOf(locations);
        RunApplication(*application, *toolkit, locations.config.path, LedgerFilesOf(locations),
                       PendingRetriesLineFor(locations), locations.network);
    }
    ShutdownApplication(std::move(toolkit));
    return 0;
}

std::optional<std::vector<Text>> LinksToRegister(const CommandLine& command)
{
    std::vector<Text> links;
    for (const std::string& link : command.links) links.push_back(Utf8ToText(link));
    if (!command.linksFile) return links;
    std::string list;
    if (*command.linksFile == "-") {
        list.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(*command.linksFile, std::ios::binary);
        if (!file) return std::nullopt;
        list.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    for (const std::string& link : LinksOfList(list)) links.push_back(Utf8ToText(link));
    return links;
}

// 0 when every link was registered, 1 when any failed or the files cannot be used.
int RegisterWithoutWindow(char* programName, const std::vector<Text>& links, const FileLocations& locations)
{
    MakeDefaultLedgerFolder(locations);
    if (ReportProblems(LocationProblems(locations))) return 1;
    SiteRuleTable rules;
    LoadSiteRules(rules, locations.config.path);

    int toolkitArgc = 1;  // kept by the toolkit for as long as it runs
    char* toolkitArgv[] = {programName, nullptr};
    DesktopToolkitPtr desktopToolkit;
    std::unique_ptr<HeadlessToolkit> headlessToolkit;
    Toolkit* toolkit = nullptr;
    if (NeedsBrowser(rules, links)) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the browser needs no screen
        desktopToolkit = StartToolkit(toolkitArgc, toolkitArgv, NO_BROWSER_MESSAGE);
        if (!desktopToolkit) return 1;
        toolkit = desktopToolkit.get();
    } else {
        headlessToolkit = std::make_unique<HeadlessToolkit>();
        toolkit = headlessToolkit.get();
    }
    SendMessageBoxesToStderr(*toolkit);
    auto journal = Journal::Open(locations.journal.path);
    if (const auto* journalProblem = std::get_if<std::string>(&journal))
        std::cerr << "certledger: " << *journalProblem << '\n';
    StartPlatformServices();
    const bool allAdded = RegisterLinks(*toolkit, rules, LedgerFilesOf(locations), links, std::cout,
                                        std::get_if<Journal>(&journal), RepeatsOf(locations), locations.network);
    desktopToolkit.reset();
    headlessToolkit.reset();
    StopPlatformServices();
    return allAdded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto parsed = ParseCommandLine(std::span<char* const>(argv + 1, argv + argc));
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        std::cerr << "certledger: " << *problem << '\n' << CERTLEDGER_USAGE;
        return 2;
    }
    const CommandLine& command = std::get<CommandLine>(parsed);
    switch (command.mode) {
        case RunMode::Help:
            std::cout << CERTLEDGER_USAGE << '\n' << HELP_TEXT;
            return 0;
        case RunMode::Version:
            std::cout << "certledger " << CERTLEDGER_VERSION << '\n';
            return 0;
        default:
            break;
    }

    const FileLocations locations = ResolveFileLocations(command.paths, ThisMachine());
    if (command.mode == RunMode::Window) return StartApplication(argv[0], locations);
    if (command.mode == RunMode::Where) {
        std::cout << DescribeLocations(locations) << std::flush;
        return ReportProblems(LocationProblems(locations)) ? 1 : 0;
    }
    if (ReportProblems(locations.settingsProblems)) return 1;
    if (command.mode == RunMode::Retry) {
        const auto scans = ScansToRetryIn(locations);
        if (const auto* problem = std::get_if<std::string>(&scans)) {
            std::cerr << "certledger: " << *problem << '\n';
            return 2;
        }
        const auto& retried = std::get<std::vector<JournalScan>>(scans);
        if (command.listOnly) {
            std::cout << DescribeRetries(retried);
            return 0;
        }
        std::vector<Text> links;
        for (const JournalScan& scan : retried) links.push_back(scan.link);
        return RegisterWithoutWindow(argv[0], links, locations);
    }
    const auto links = LinksToRegister(command);
    if (!links) {
        std::cerr << "certledger: cannot read the list of links " << *command.linksFile << '\n';
        return 2;
    }
    return RegisterWithoutWindow(argv[0], *links, locations);
}
