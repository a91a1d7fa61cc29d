// app/settings_file.h — reading one certledger.conf, as administrators write it by hand.
//
// Contract: lines "key = value", UTF-8 with or without a byte-order mark, LF or CR LF. A line whose
// first character other than a space is "#" or ";" is a comment, and so is the rest of a line from
// a "#" that follows a space or a tab. A value may be quoted ("…" or '…'), which keeps such a "#"
// and the spaces at its ends. A path that starts with "~/" is in the home folder; any other
// relative path is taken from the settings file's folder. Each line that cannot be understood is
// one problem "FILE:LINE: what"; the other lines are still read, so that all of them are reported
// at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/open.h"

// A path named by the settings file, with the place that named it ("FILE:LINE").
struct SettingsPath {
    std::filesystem::path path;
    std::string line;
};

struct SettingsFileContents {
    std::optional<SettingsPath> config;
    std::optional<SettingsPath> templateFile;
    std::optional<SettingsPath> ledger;
    std::optional<SettingsPath> journal;
    bool duplicatesAdded = false;  // "duplicates = add"
    NetworkSettings network;       // cafile, proxy and noproxy
    std::vector<std::string> problems;
};

SettingsFileContents ReadSettingsFile(const std::filesystem::path& path, const std::filesystem::path& homeDir);
