// app/file_locations.h — where certledger finds its three files: the site rules (config.ini), the
// ledger template (s1.xlsx) and the ledger itself.
//
// Contract: each path comes from the first of these that names it: the command line; the settings
// file certledger.conf (the first of $XDG_CONFIG_HOME/certledger/ and /etc/certledger/ that holds
// one; lines "key = value" with the keys config, template and ledger, "#" comments, UTF-8; a
// relative path is taken from the settings file's folder; the same file may hold the network keys
// cafile, a file of further trusted roots, proxy, a proxy URL, and noproxy, the hosts reached
// directly, which take precedence over the environment's proxy variables); the program's own folder when it holds
// config.ini (a portable copy, the build folder); otherwise the installed defaults: config.ini and
// s1.xlsx in the installed data folder, the ledger in the user's documents folder, the station's
// journal in $XDG_STATE_HOME/certledger (~/.local/state/certledger). The settings file may also say
// "duplicates = add": a certificate scanned again is then added as a new row. Resolving reads
// the settings file and looks at the program folder only; whether the paths can be used is a
// separate question, asked by LocationProblem.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/net/open.h"
#include "platform/text/text.h"

inline constexpr TextView CONFIG_FILE_NAME = u"config.ini";

inline constexpr const char* SETTINGS_FILE_NAME = "certledger.conf";
inline constexpr const char* SYSTEM_SETTINGS_DIR = "/etc/certledger";

enum class PathOrigin { CommandLine, SettingsFile, ProgramFolder, InstalledDefault };

struct LocatedPath {
    std::filesystem::path path;
    PathOrigin origin = PathOrigin::InstalledDefault;
};

struct FileLocations {
    LocatedPath config;
    LocatedPath templateFile;
    LocatedPath ledger;
    LocatedPath journal;
    std::optional<std::filesystem::path> settingsFile;  // the certledger.conf that was read
    bool duplicatesAdded = false;                       // "duplicates = add"
    NetworkSettings network{};                          // cafile, proxy and noproxy of that file
};

// The paths given on the command line; each is taken as it stands, relative to the current folder.
struct PathArguments {
    std::optional<std::filesystem::path> config;
    std::optional<std::filesystem::path> templateFile;
    std::optional<std::filesystem::path> ledger;
    std::optional<std::filesystem::path> journal;
};

// Everything resolution depends on beyond the command line, so that tests can pose any machine.
struct LocationEnvironment {
    std::filesystem::path programDir;
    std::filesystem::path userConfigDir;    // $XDG_CONFIG_HOME/certledger
    std::filesystem::path systemConfigDir;  // /etc/certledger
    std::filesystem::path installedDataDir;
    std::filesystem::path documentsDir;
    std::filesystem::path stateDir;  // $XDG_STATE_HOME/certledger
};

// The environment of this process: its program folder, XDG_CONFIG_HOME (else ~/.config), the
// installed data folder this build was made for, and the documents folder the user's
// user-dirs.dirs names (else ~/Documents), and XDG_STATE_HOME (else ~/.local/state).
LocationEnvironment ThisMachine();

// The locations, or the one message that says why they cannot be worked out (a settings file that
// cannot be read or has a line it does not understand).
std::variant<FileLocations, std::string> ResolveFileLocations(const PathArguments& arguments,
                                                              const LocationEnvironment& environment);

// Why the located files cannot be used, in one message; none when they can. A missing config.ini
// is a problem, so is a ledger folder that cannot be written and a missing ledger without its
// template; the default documents folder may be missing, as MakeDefaultLedgerFolder makes it.
std::optional<std::string> LocationProblem(const FileLocations& locations);

// Makes the user's documents folder when the ledger goes there by default and it is missing.
void MakeDefaultLedgerFolder(const FileLocations& locations);

// Four lines "config: PATH (ORIGIN)", "template: …", "ledger: …", "journal: …"; then, where any
// is set, the network's lines "cafile: …", "proxy: …" and "noproxy: …" with where each came from,
// a proxy's password shown as "***".
std::string DescribeLocations(const FileLocations& locations);
