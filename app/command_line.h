// app/command_line.h — the options of the certledger program.
//
//   certledger [--config FILE] [--template FILE] [--ledger FILE] [--journal FILE]   the window
//   certledger … --where                                            the four paths, then exit
//   certledger … --register LINK… | --register-from FILE|-          registration without the window
//   certledger … --retry [--list]                                   the journal's failed scans again
//   certledger --help | --version
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/file_locations.h"

inline constexpr const char* CERTLEDGER_USAGE =
    "usage: certledger [--config FILE] [--template FILE] [--ledger FILE] [--journal FILE]\n"
    "       certledger [...] --where\n"
    "       certledger [...] --register LINK... | --register-from FILE\n"
    "       certledger [...] --retry [--list]\n"
    "       certledger --help | --version\n";

enum class RunMode { Window, Where, Register, Retry, Help, Version };

struct CommandLine {
    RunMode mode = RunMode::Window;
    PathArguments paths;
    std::vector<std::string> links;        // --register LINK…
    std::optional<std::string> linksFile;  // --register-from FILE; "-" is standard input
    bool listOnly = false;                 // --retry --list
};

// The options after the program's name, or the usage error that they make.
std::variant<CommandLine, std::string> ParseCommandLine(std::span<char* const> arguments);

// The links of a list, one a line (LF, CR LF or CR), after a UTF-8 byte-order mark if there is one;
// blank lines and spaces around a link are dropped.
std::vector<std::string> LinksOfList(std::string_view list);
