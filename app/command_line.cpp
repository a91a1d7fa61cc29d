/*
 * Turns the program's arguments into a CommandLine or a usage error, and splits the text of a link
 * list into links. Parsing has two stages: the loop records the arguments, then the checks after
 * it reject combinations that do not go together and settle the run mode. Because those checks
 * wait for the end, --list may stand before or after --retry.
 */
#include "app/command_line.h"

#include <string_view>

#include "platform/text/text.h"

std::variant<CommandLine, std::string> ParseCommandLine(std::span<char* const> arguments)
{
    CommandLine command;
    bool registering = false;
    bool retrying = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool takesValue = argument == "--config" || argument == "--template" || argument == "--ledger" ||
                                argument == "--journal" || argument == "--register-from";
        // Guards the ++i in the branches below: with --ledger as the only argument, i + 1 = 1
        // reaches the size 1 and the error is returned instead of reading past the end. A value is
        // taken whatever it looks like, so the "-" of --register-from never reaches the
        // unknown-option test.
        if (takesValue && i + 1 >= arguments.size()) return std::string(argument) + " needs a file";
        if (argument == "--config")
            command.paths.config = arguments[++i];
        else if (argument == "--template")
            command.paths.templateFile = arguments[++i];
        else if (argument == "--ledger")
            command.paths.ledger = arguments[++i];
        else if (argument == "--journal")
            command.paths.journal = arguments[++i];
        else if (argument == "--register-from")
            command.linksFile = arguments[++i];
        else if (argument == "--register")
            registering = true;
        else if (argument == "--retry")
            retrying = true;
        else if (argument == "--list")
            command.listOnly = true;
        else if (argument == "--where")
            command.mode = RunMode::Where;
        else if (argument == "--help" || argument == "--version")
            return CommandLine{argument == "--help" ? RunMode::Help : RunMode::Version, {}, {}, {}, false};
        else if (argument.starts_with("-"))
            return "unknown option " + std::string(argument);
        else if (!registering)
            return "a link is registered only with --register: " + std::string(argument);
        else
            command.links.emplace_back(argument);
    }
    if (registering && command.links.empty()) return "--register needs at least one link";
    if (command.listOnly && !retrying) return "--list goes with --retry";
    if (retrying) {
        // Has to look at the mode before the assignment below replaces Where with Retry, or the
        // conflict would go unnoticed.
        if (registering || command.linksFile || command.mode == RunMode::Where)
            return "--retry cannot be combined with --register, --register-from or --where";
        command.mode = RunMode::Retry;
    }
    if (registering || command.linksFile) {
        if (command.mode == RunMode::Where) return "--where cannot be combined with registering";
        command.mode = RunMode::Register;
    }
    return command;
}

std::vector<std::string> LinksOfList(std::string_view list)
{
    // Editors on the desktop save UTF-8 with a byte-order mark; a link never starts with one.
    if (list.starts_with(UTF8_BYTE_ORDER_MARK)) list.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    std::vector<std::string> links;
    while (!list.empty()) {
        // Either character ends a line, so CR LF yields an extra empty piece that is dropped
        // below: "a\r\nb" is cut into "a", "" and "b". Without a line end, substr takes the whole
        // rest.
        const auto end = list.find_first_of("\r\n");
        const std::string_view link = TrimLine(list.substr(0, end));
        if (!link.empty()) links.emplace_back(link);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    }
    return links;
}
