#include <unistd.h>

#include <fstream>
#include <iostream>

#include "platform/spreadsheet/spreadsheet_server.h"
#include "tools/autox/autox.h"

namespace {

constexpr const char* USAGE =
    "usage: autox [--script FILE] [PROGID]\n"
    "  Reads one command per line from FILE or standard input and prints one JSON object per line.\n"
    "  Verbs: create PROGID | call CMD | put CMD | putref CMD | string CMD | integer CMD | real CMD |\n"
    "         date CMD | variant CMD | object CMD | use @N | release [@N] | parse CMD |\n"
    "         enum [CMD] | on EVENT | on * | off EVENT | off *\n"
    "  enum prints each item of the collection CMD (or of the object itself) by its Name or value;\n"
    "  on prints the named event (or every event) of the current object as it comes.\n"
    "  The object made by create is @0; objects read with the object verb are @1, @2, ...\n";

int UsageError(const std::string& problem)
{
    std::cerr << "autox: " << problem << '\n' << USAGE;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scriptPath;
    std::string progId;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--script" && i + 1 < argc)
            scriptPath = argv[++i];
        else if (argument == "--help") {
            std::cout << USAGE;
            return 0;
        } else if (argument == "--version") {
            std::cout << "autox " << CERTLEDGER_VERSION << '\n';
            return 0;
        } else if (argument.starts_with("-") || !progId.empty())
            return UsageError("unexpected " + argument);
        else
            progId = argument;
    }

    std::ifstream script;
    if (!scriptPath.empty()) {
        script.open(scriptPath);
        if (!script) return UsageError("cannot read the script " + scriptPath);
    }
    // Standard output is flushed by the session, not by every read of standard input.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    RegisterSpreadsheetServer();
    AutoxSession session(std::cout);
    if (!progId.empty()) session.RunLine(0, "create " + progId);
    if (scriptPath.empty())
        session.RunScript(std::cin, STDIN_FILENO);
    else
        session.RunScript(script);
    return 0;
}
