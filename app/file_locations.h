// app/file_locations.h — where certledger finds its files: the site rules (config.ini), the ledger
// template (s1.xlsx), the ledger itself and the station's journal.
//
// Contract: each path comes from the first of these that names it: the command line; the settings
// file certledger.conf (app/settings_file.h; besides the paths it may say "duplicates = add", a
// certificate scanned again is then added as a new row, and name the network: cafile, a file of
// further trusted roots, proxy, a proxy URL, and noproxy, the hosts reached directly, which take
// precedence over the environment's proxy variables); the default layout. Which settings file
// and which layout depend on the copy: a portable copy (its program folder holds config.ini: a
// build folder, a copy on a stick) reads only the certledger.conf beside itself and keeps its
// files beside itself; an installed copy reads the first of $XDG_CONFIG_HOME/certledger/ and
// /etc/certledger/ that holds a certledger.conf, and takes config.ini and s1.xlsx from the
// installed data folder, the ledger from the user's documents folder and the journal from
// $XDG_STATE_HOME/certledger (~/.local/state/certledger). Resolving reads the settings file and
// looks at the program folder only; whether the paths can be used is a separate question, asked
// by LocationProblems, which also lists the settings file's problems.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/open.h"
#include "platform/text/text.h"

inline constexpr TextView CONFIG_FILE_NAME = u"config.ini";

inline constexpr const char* SETTINGS_FILE_NAME = "certledger.conf";
inline constexpr const char* SYSTEM_SETTINGS_DIR = "/etc/certledger";

enum class PathOrigin { CommandLine, SettingsFile, ProgramFolder, InstalledDefault };

struct LocatedPath {
    std::filesystem::path path;
    PathOrigin origin = PathOrigin::InstalledDefault;
    std::string settingsLine;  // "FILE:LINE" of the settings line that named it
};

struct FileLocations {
    LocatedPath config;
    LocatedPath templateFile;
    LocatedPath ledger;
    LocatedPath journal;
    std::optional<std::filesystem::path> settingsFile;  // the certledger.conf that was read
    bool duplicatesAdded = false;                       // "duplicates = add"
    NetworkSettings network{};                          // cafile, proxy and noproxy of that file
    std::vector<std::string> settingsProblems{};        // the lines of that file not understood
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
    std::filesystem::path homeDir;   // what "~/" in the settings file stands for
};

// The environment of this process: its program folder, XDG_CONFIG_HOME (else ~/.config), the
// installed data folder this build was made for, the documents folder the user's user-dirs.dirs
// names (else ~/Documents), XDG_STATE_HOME (else ~/.local/state) and HOME.
LocationEnvironment ThisMachine();

// The locations; the settings file's lines that were not understood are in settingsProblems, and
// its other lines count.
FileLocations ResolveFileLocations(const PathArguments& arguments, const LocationEnvironment& environment);

// Every reason why the located files cannot be used, one message each, those of the settings file
// first; empty when they can. A config.ini or a template that is missing, a folder or cannot be
// read is a problem, so is a ledger path that names a folder, a ledger folder that cannot be
// written and a missing ledger without its template; the default documents folder may be missing,
// as MakeDefaultLedgerFolder makes it. A path from the settings file is named with its line.
std::vector<std::string> LocationProblems(const FileLocations& locations);

// Makes the user's documents folder when the ledger goes there by default and it is missing.
void MakeDefaultLedgerFolder(const FileLocations& locations);

// Four lines "config: PATH (ORIGIN)", "template: …", "ledger: …", "journal: …"; then, where any
// is set, the network's lines "cafile: …", "proxy: …" and "noproxy: …" with where each came from,
// a proxy's password shown as "***".
std::string DescribeLocations(const FileLocations& locations);
