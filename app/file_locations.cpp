#include "app/file_locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "pipeline/journal.h"
#include "pipeline/ledger_writer.h"
#include "platform/system/system.h"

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
    if (home != nullptr && *home == '/') return home;
    return HomeDir() / fallback;
}

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The documents folder as user-dirs.dirs names it (the file xdg-user-dir reads): a line
// XDG_DOCUMENTS_DIR="$HOME/…" or XDG_DOCUMENTS_DIR="/…"; read here rather than by running the
// program, so that nothing on PATH decides where the ledger goes.
std::optional<std::filesystem::path> NamedDocumentsDir(const std::filesystem::path& configHome,
                                                       const std::filesystem::path& home)
{
    std::ifstream file(configHome / "user-dirs.dirs");
    std::string line;
    std::optional<std::filesystem::path> named;
    while (std::getline(file, line)) {
        const std::string trimmed = Trimmed(line);
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        if (!trimmed.starts_with(key) || !trimmed.ends_with('"') || trimmed.size() <= key.size()) continue;
        const std::string value = trimmed.substr(key.size(), trimmed.size() - key.size() - 1);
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
    return error ? path : absolute.lexically_normal();
}

struct SettingsFileContents {
    std::optional<std::filesystem::path> config;
    std::optional<std::filesystem::path> templateFile;
    std::optional<std::filesystem::path> ledger;
    std::optional<std::filesystem::path> journal;
    bool duplicatesAdded = false;
    NetworkSettings network;
};

std::optional<std::filesystem::path> FirstSettingsFile(const LocationEnvironment& environment)
{
    for (const auto& dir : {environment.userConfigDir, environment.systemConfigDir}) {
        std::error_code error;
        const auto candidate = dir / SETTINGS_FILE_NAME;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::variant<SettingsFileContents, std::string> ReadSettingsFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    if (!file) return path.string() + ": cannot be read";
    SettingsFileContents contents;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        const std::string trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        const auto where = path.string() + ":" + std::to_string(number) + ": ";
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) return where + "expected \"key = value\"";
        const std::string key = Trimmed(trimmed.substr(0, equals));
        const std::string value = Trimmed(trimmed.substr(equals + 1));
        if (key == "duplicates") {
            if (value != "add" && value != "refuse") return where + "duplicates is \"add\" or \"refuse\"";
            contents.duplicatesAdded = value == "add";
            continue;
        }
        if (value.empty())
            return where + "no " + (key == "proxy" || key == "noproxy" ? "value" : "path") + " after \"" + key + " =\"";
        const std::filesystem::path resolved = Absolute(path.parent_path() / value);
        if (key == "proxy")
            contents.network.proxy.proxy = value;
        else if (key == "noproxy")
            contents.network.proxy.noproxy = value;
        else if (key == "cafile")
            contents.network.trust.cafile = resolved.string();
        else if (key == "config")
            contents.config = resolved;
        else if (key == "template")
            contents.templateFile = resolved;
        else if (key == "ledger")
            contents.ledger = resolved;
        else if (key == "journal")
            contents.journal = resolved;
        else
            return where + "unknown key \"" + key +
                   "\" (known: config, template, ledger, journal, duplicates, cafile, proxy, noproxy)";
    }
    if (file.bad()) return path.string() + ": cannot be read";
    return contents;
}

// The first of the command line, the settings file and the default that names the path.
LocatedPath Pick(const std::optional<std::filesystem::path>& argument,
                 const std::optional<std::filesystem::path>& setting, LocatedPath fallback)
{
    if (argument) return {Absolute(*argument), PathOrigin::CommandLine};
    if (setting) return {*setting, PathOrigin::SettingsFile};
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
    return {ProgramDir(),
            configHome / "certledger",
            SYSTEM_SETTINGS_DIR,
            CERTLEDGER_DATA_DIR,
            NamedDocumentsDir(configHome, home).value_or(home / "Documents"),
            HomeOfKind("XDG_STATE_HOME", ".local/state") / "certledger"};
}

std::variant<FileLocations, std::string> ResolveFileLocations(const PathArguments& arguments,
                                                              const LocationEnvironment& environment)
{
    FileLocations locations;
    SettingsFileContents settings;
    locations.settingsFile = FirstSettingsFile(environment);
    if (locations.settingsFile) {
        auto read = ReadSettingsFile(*locations.settingsFile);
        if (auto* problem = std::get_if<std::string>(&read)) return std::move(*problem);
        settings = std::get<SettingsFileContents>(read);
    }

    std::error_code error;
    const bool portable = std::filesystem::is_regular_file(environment.programDir / CONFIG_NAME, error);
    const auto dataDir = portable ? environment.programDir : environment.installedDataDir;
    const auto ledgerDir = portable ? environment.programDir : environment.documentsDir;
    const PathOrigin origin = portable ? PathOrigin::ProgramFolder : PathOrigin::InstalledDefault;

    locations.network = settings.network;
    locations.config = Pick(arguments.config, settings.config, {dataDir / CONFIG_NAME, origin});
    locations.templateFile = Pick(arguments.templateFile, settings.templateFile, {dataDir / TEMPLATE_NAME, origin});
    locations.ledger = Pick(arguments.ledger, settings.ledger, {ledgerDir / LEDGER_NAME, origin});
    const auto journalDir = portable ? environment.programDir : environment.stateDir;
    locations.journal = Pick(arguments.journal, settings.journal, {journalDir / JOURNAL_NAME, origin});
    locations.duplicatesAdded = settings.duplicatesAdded;
    return locations;
}

std::optional<std::string> LocationProblem(const FileLocations& locations)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(locations.config.path, error))
        return "the site rules " + locations.config.path.string() + " do not exist";

    const auto ledgerDir = locations.ledger.path.parent_path();
    const bool madeAtStart = IsMadeWhenMissing(locations.ledger) && !std::filesystem::exists(ledgerDir, error);
    if (!madeAtStart && !IsWritableDir(ledgerDir))
        return "the ledger's folder " + ledgerDir.string() + " does not exist or cannot be written";
    if (std::filesystem::exists(locations.ledger.path, error)) {
        if (access(locations.ledger.path.c_str(), R_OK | W_OK) != 0)
            return "the ledger " + locations.ledger.path.string() + " cannot be read and written";
    } else if (!std::filesystem::is_regular_file(locations.templateFile.path, error)) {
        return "the ledger " + locations.ledger.path.string() + " does not exist and its template " +
               locations.templateFile.path.string() + " does not exist either";
    }
    return std::nullopt;
}

namespace {

// The variables of the environment that are set, in the order curl reads them, their proxies masked.
std::string FromEnvironment(std::initializer_list<const char*> names, bool proxies)
{
    std::string described;
    for (const char* name : names) {
        const char* value = ProcessEnvironment(name);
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
