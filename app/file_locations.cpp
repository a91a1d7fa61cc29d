/*
 * Decides which paths the program uses, checks whether they are usable and describes them as text.
 * ThisMachine gathers the folders of this process, and ResolveFileLocations combines them with the
 * command line and at most one settings file into a FileLocations. That object is the input of the
 * rest: LocationProblems tests the files, MakeDefaultLedgerFolder creates the default ledger
 * folder, and DescribeLocations lists paths and network settings. Each path carries its origin,
 * which later decides whether a missing ledger folder is tolerated, and its settings line, which
 * error messages put in front.
 */
#include "app/file_locations.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "app/settings_file.h"
#include "pipeline/journal.h"
#include "pipeline/ledger_writer.h"
#include "platform/system/system.h"
#include "platform/text/text.h"

namespace {

const std::filesystem::path CONFIG_NAME{Text(CONFIG_FILE_NAME)};
const std::filesystem::path TEMPLATE_NAME{Text(TEMPLATE_FILE_NAME)};
const std::filesystem::path LEDGER_NAME{Text(LEDGER_FILE_NAME)};
const std::filesystem::path JOURNAL_NAME{JOURNAL_FILE_NAME};

std::filesystem::path HomeDir()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
    return "/";
}

// A relative value is no home either way: it would change with the working folder.
std::filesystem::path HomeOfKind(const char* variable, const std::filesystem::path& fallback)
{
    const char* home = std::getenv(variable);
    // An empty value fails this test too. With XDG_STATE_HOME=state the result is .local/state
    // under the home folder.
    if (home != nullptr && *home == '/') return home;
    return HomeDir() / fallback;
}

// The documents folder as user-dirs.dirs names it (the file xdg-user-dir reads): a line
// XDG_DOCUMENTS_DIR="$HOME/…" or XDG_DOCUMENTS_DIR="/…"; read here rather than by running the
// program, so that nothing on PATH decides where the ledger goes.
std::optional<std::filesystem::path> NamedDocumentsDir(const std::filesystem::path& configHome,
                                                       const std::filesystem::path& home)
{
    // If the file cannot be opened, the first getline fails and the result is empty, which
    // ThisMachine replaces with Documents under the home folder.
    std::ifstream file(configHome / "user-dirs.dirs");
    std::string line;
    std::optional<std::filesystem::path> named;
    while (std::getline(file, line)) {
        const std::string trimmed(TrimLine(line));
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        // The key includes the opening quote and is 19 characters long. A line holding just the
        // key also ends with a quote, so the size test keeps that one quote from serving as both
        // ends. For XDG_DOCUMENTS_DIR="$HOME/Docs", 30 characters, the value is 30 - 19 - 1 = 10
        // characters.
        if (!trimmed.starts_with(key) || !trimmed.ends_with('"') || trimmed.size() <= key.size()) continue;
        const std::string value = trimmed.substr(key.size(), trimmed.size() - key.size() - 1);
        // Dropping all six characters of "$HOME/" matters: joining a path that starts with "/"
        // would replace home instead of extending it. Values of other forms are ignored, and a
        // later usable line overrides an earlier one.
        if (value.starts_with("$HOME/"))
            named = home / value.substr(6);
        else if (value == "$HOME")
            named = home;
        else if (value.starts_with('/'))
            named = value;
    }
    return named;
}

std::filesystem::path Absolute(const std::filesystem::path& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    // Normalising is textual: /srv/a/../b becomes /srv/b without looking at the disk or following
    // links. If the absolute path cannot be determined, the path is returned as given.
    return error ? path : absolute.lexically_normal();
}

// A portable copy answers to the settings beside itself only: a machine's or a user's settings
// are meant for the installed program, and would send a trial run's rows into the real ledger.
std::optional<std::filesystem::path> FirstSettingsFile(const LocationEnvironment& environment, bool portable)
{
    const auto candidates = portable ? std::vector{environment.programDir}
                                     : std::vector{environment.userConfigDir, environment.systemConfigDir};
    for (const auto& dir : candidates) {
        std::error_code error;
        const auto candidate = dir / SETTINGS_FILE_NAME;
        // The first file found ends the search, so a user's file replaces the machine's as a
        // whole; the two are not merged. A lookup error counts as not found.
        if (std::filesystem::exists(candidate, error)) return Absolute(candidate);
    }
    return std::nullopt;
}

// The first of the command line, the settings file and the default that names the path.
LocatedPath Pick(const std::optional<std::filesystem::path>& argument, const std::optional<SettingsPath>& setting,
                 LocatedPath fallback)
{
    // Only the command line's path is made absolute here; the setting's path is used as read, and
    // its line is kept for messages.
    if (argument) return {Absolute(*argument), PathOrigin::CommandLine, {}};
    if (setting) return {setting->path, PathOrigin::SettingsFile, setting->line};
    return fallback;
}

const char* OriginName(PathOrigin origin)
{
    switch (origin) {
        case PathOrigin::CommandLine:
            return "command line";
        case PathOrigin::SettingsFile:
            return "settings file";
        case PathOrigin::ProgramFolder:
            return "beside the program";
        case PathOrigin::InstalledDefault:
            return "installed default";
    }
    return "";
}

bool IsWritableDir(const std::filesystem::path& dir)
{
    std::error_code error;
    // Creating a file in a folder takes both write and search permission, hence W_OK with X_OK. A
    // missing folder or a failed lookup gives false.
    return std::filesystem::is_directory(dir, error) && access(dir.c_str(), W_OK | X_OK) == 0;
}

// A fresh account has no documents folder yet; a configured folder that is missing is more likely
// an unmounted share, which must not be papered over with a local folder.
bool IsMadeWhenMissing(const LocatedPath& ledger)
{
    return ledger.origin == PathOrigin::InstalledDefault;
}

}  // namespace

void MakeDefaultLedgerFolder(const FileLocations& locations)
{
    if (!IsMadeWhenMissing(locations.ledger)) return;
    std::error_code error;
    std::filesystem::create_directories(locations.ledger.path.parent_path(), error);
}

LocationEnvironment ThisMachine()
{
    const auto home = HomeDir();
    const auto configHome = HomeOfKind("XDG_CONFIG_HOME", ".config");
    // The values are matched to the members of LocationEnvironment by position, and they are all
    // paths, so a swapped pair would still compile.
    return {ProgramDir(),
            configHome / "certledger",
            SYSTEM_SETTINGS_DIR,
            CERTLEDGER_DATA_DIR,
            NamedDocumentsDir(configHome, home).value_or(home / "Documents"),
            HomeOfKind("XDG_STATE_HOME", ".local/state") / "certledger",
            home};
}

FileLocations ResolveFileLocations(const PathArguments& arguments, const LocationEnvironment& environment)
{
    std::error_code error;
    // Has to be settled first, as it selects both the settings file and the defaults. Only a
    // regular file counts, and a --config argument does not change the answer.
    const bool portable = std::filesystem::is_regular_file(environment.programDir / CONFIG_NAME, error);
    FileLocations locations;
    SettingsFileContents settings;
    locations.settingsFile = FirstSettingsFile(environment, portable);
    if (locations.settingsFile) settings = ReadSettingsFile(*locations.settingsFile, environment.homeDir);

    const auto dataDir = portable ? environment.programDir : environment.installedDataDir;
    const auto ledgerDir = portable ? environment.programDir : environment.documentsDir;
    const auto journalDir = portable ? environment.programDir : environment.stateDir;
    // One origin serves all four defaults. For an installed copy with --journal given and a ledger
    // named in the settings, the origins become CommandLine for the journal, SettingsFile for the
    // ledger and InstalledDefault for the rules and the template.
    const PathOrigin origin = portable ? PathOrigin::ProgramFolder : PathOrigin::InstalledDefault;

    locations.config = Pick(arguments.config, settings.config, {dataDir / CONFIG_NAME, origin, {}});
    locations.templateFile = Pick(arguments.templateFile, settings.templateFile, {dataDir / TEMPLATE_NAME, origin, {}});
    locations.ledger = Pick(arguments.ledger, settings.ledger, {ledgerDir / LEDGER_NAME, origin, {}});
    locations.journal = Pick(arguments.journal, settings.journal, {journalDir / JOURNAL_NAME, origin, {}});
    locations.duplicatesAdded = settings.duplicatesAdded;
    locations.network = settings.network;
    locations.settingsProblems = std::move(settings.problems);
    return locations;
}

namespace {

enum class FileState { Readable, Missing, Folder, Unreadable };

struct FileCheck {
    FileState state = FileState::Readable;
    std::string reason;  // the system's words when it cannot be read
};

// Whether a file that certledger only reads can be: opened, so that the answer is the one its
// reader will meet.
FileCheck CheckReadable(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return {FileState::Missing, {}};
    if (std::filesystem::is_directory(status)) return {FileState::Folder, {}};
    // Without O_NONBLOCK, opening a named pipe for reading would wait until something opens it for
    // writing. Reading errno straight after the failure keeps another call from overwriting it.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return {FileState::Unreadable, std::strerror(errno)};
    close(descriptor);
    return {};
}

// A path's problem as the administrator looks for it: at the settings line that named the path.
std::string AtItsLine(const LocatedPath& located, const std::string& problem)
{
    return located.settingsLine.empty() ? problem : located.settingsLine + ": " + problem;
}

std::optional<std::string> ConfigProblem(const LocatedPath& config)
{
    const std::string rules = "the site rules " + config.path.string();
    const FileCheck check = CheckReadable(config.path);
    switch (check.state) {
        case FileState::Readable:
            return std::nullopt;
        case FileState::Missing:
            return AtItsLine(config, rules + " do not exist");
        case FileState::Folder:
            return AtItsLine(config, rules + " are a folder, not a file");
        case FileState::Unreadable:
            return AtItsLine(config, rules + " cannot be read: " + check.reason);
    }
    return std::nullopt;
}

std::optional<std::string> LedgerProblem(const LocatedPath& ledger, const LocatedPath& templateFile)
{
    std::error_code error;
    const std::string workbook = "the ledger " + ledger.path.string();
    if (std::filesystem::is_directory(ledger.path, error))
        return AtItsLine(ledger, workbook + " is a folder; name the workbook in it, such as " +
                                     (ledger.path / LEDGER_NAME).string());
    const auto ledgerDir = ledger.path.parent_path();
    // Only the default folder may be absent. If it exists, or the path was named explicitly, the
    // folder has to be a writable directory already.
    const bool madeAtStart = IsMadeWhenMissing(ledger) && !std::filesystem::exists(ledgerDir, error);
    if (!madeAtStart && !IsWritableDir(ledgerDir))
        return AtItsLine(ledger, "the ledger's folder " + ledgerDir.string() + " does not exist or cannot be written");
    // An existing ledger settles the matter here: its template is not examined, since one is
    // needed only when the workbook is missing.
    if (std::filesystem::exists(ledger.path, error)) {
        if (access(ledger.path.c_str(), R_OK | W_OK) != 0)
            return AtItsLine(ledger, workbook + " cannot be read and written");
        return std::nullopt;
    }
    const std::string madeFrom = workbook + " does not exist and its template " + templateFile.path.string();
    const FileCheck check = CheckReadable(templateFile.path);
    switch (check.state) {
        case FileState::Readable:
            return std::nullopt;
        case FileState::Missing:
            return AtItsLine(templateFile, madeFrom + " does not exist either");
        case FileState::Folder:
            return AtItsLine(templateFile, madeFrom + " is a folder, not a file");
        case FileState::Unreadable:
            return AtItsLine(templateFile, madeFrom + " cannot be read: " + check.reason);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> LocationProblems(const FileLocations& locations)
{
    // Copied, as locations is const. After these come at most one problem for the rules and one
    // for the ledger, since each check stops at its first finding.
    std::vector<std::string> problems = locations.settingsProblems;
    if (auto problem = ConfigProblem(locations.config)) problems.push_back(std::move(*problem));
    if (auto problem = LedgerProblem(locations.ledger, locations.templateFile)) problems.push_back(std::move(*problem));
    return problems;
}

namespace {

// The variables of the environment that are set, in the order curl reads them, their proxies masked.
std::string FromEnvironment(std::initializer_list<const char*> names, bool proxies)
{
    std::string described;
    for (const char* name : names) {
        const char* value = ProcessEnvironment(name);
        // A variable set to nothing is left out like an unset one. With only no_proxy=a and
        // NO_PROXY=b set, the second call in DescribeNetwork gets "no_proxy=a, NO_PROXY=b".
        if (value == nullptr || *value == '\0') continue;
        if (!described.empty()) described += ", ";
        described += std::string(name) + "=" + (proxies ? MaskedProxyUrl(value) : std::string(value));
    }
    return described;
}

std::string DescribeNetwork(const NetworkSettings& network, const std::string& settings)
{
    std::string described;
    if (!network.trust.cafile.empty())
        described += "cafile: " + network.trust.cafile + " (settings file" + settings + ")\n";
    // Tests whether the setting is present, not whether it has text, so an empty value still hides
    // the environment's proxies. noproxy is decided separately in the same way: one can come from
    // the file and the other from the environment.
    if (network.proxy.proxy) {
        described += "proxy: " + MaskedProxyUrl(*network.proxy.proxy) + " (settings file" + settings + ")\n";
    } else if (const std::string set =
                   FromEnvironment({"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}, true);
               !set.empty()) {
        described += "proxy: " + set + " (environment)\n";
    }
    if (network.proxy.noproxy) {
        described += "noproxy: " + *network.proxy.noproxy + " (settings file" + settings + ")\n";
    } else if (const std::string set = FromEnvironment({"no_proxy", "NO_PROXY"}, false); !set.empty()) {
        described += "noproxy: " + set + " (environment)\n";
    }
    return described;
}

}  // namespace

std::string DescribeLocations(const FileLocations& locations)
{
    std::string described;
    // The leading space belongs to the text, so appending it to an origin gives "settings file
    // /etc/certledger/certledger.conf"; without a file the string is empty.
    const std::string settings = locations.settingsFile ? " " + locations.settingsFile->string() : "";
    for (const auto& [name, located] :
         {std::pair{"config", &locations.config}, std::pair{"template", &locations.templateFile},
          std::pair{"ledger", &locations.ledger}, std::pair{"journal", &locations.journal}}) {
        described += std::string(name) + ": " + located->path.string() + " (" + OriginName(located->origin);
        if (located->origin == PathOrigin::SettingsFile) described += settings;
        described += ")\n";
    }
    return described + DescribeNetwork(locations.network, settings);
}
