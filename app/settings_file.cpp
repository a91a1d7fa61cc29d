#include "app/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <variant>

#include "platform/text/text.h"

namespace {

constexpr const char* KNOWN_KEYS = "config, template, ledger, journal, duplicates, cafile, proxy, noproxy";

struct LineProblem {
    std::string what;
};

// The text after "=" without its comment: a quoted value as it stands between its quotes, a bare
// one up to a "#" that follows a blank.
std::variant<std::string, LineProblem> ValueOf(std::string_view afterEquals)
{
    const std::string_view text = TrimLine(afterEquals);
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        const auto closing = text.find(text.front(), 1);
        if (closing == std::string_view::npos) return LineProblem{std::string("no closing ") + text.front()};
        const std::string_view rest = TrimLine(text.substr(closing + 1));
        if (!rest.empty() && rest.front() != '#')
            return LineProblem{"\"" + std::string(rest) + "\" after the quoted value"};
        return std::string(text.substr(1, closing - 1));
    }
    for (std::size_t at = 1; at < afterEquals.size(); ++at)
        if (afterEquals[at] == '#' && (afterEquals[at - 1] == ' ' || afterEquals[at - 1] == '\t'))
            return std::string(TrimLine(afterEquals.substr(0, at)));
    return std::string(text);
}

std::filesystem::path PathOf(const std::string& value, const std::filesystem::path& settingsDir,
                             const std::filesystem::path& homeDir)
{
    std::filesystem::path path;
    if (value == "~")
        path = homeDir;
    else if (value.starts_with("~/"))
        path = homeDir / value.substr(2);
    else
        path = settingsDir / value;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal();
}

// Takes one understood "key = value"; a problem when the key or its value is not one certledger knows.
std::optional<std::string> Take(SettingsFileContents& contents, const std::string& key, const std::string& value,
                                const std::string& line, const std::filesystem::path& settingsDir,
                                const std::filesystem::path& homeDir)
{
    if (key == "duplicates") {
        if (value != "add" && value != "refuse") return "duplicates is \"add\" or \"refuse\"";
        contents.duplicatesAdded = value == "add";
        return std::nullopt;
    }
    const bool isPath = key == "config" || key == "template" || key == "ledger" || key == "journal" || key == "cafile";
    if (!isPath && key != "proxy" && key != "noproxy") return "unknown key \"" + key + "\" (known: " + KNOWN_KEYS + ")";
    if (value.empty()) return "no " + std::string(isPath ? "path" : "value") + " after \"" + key + " =\"";
    if (key == "proxy") {
        contents.network.proxy.proxy = value;
        return std::nullopt;
    }
    if (key == "noproxy") {
        contents.network.proxy.noproxy = value;
        return std::nullopt;
    }
    const SettingsPath named{PathOf(value, settingsDir, homeDir), line};
    if (key == "cafile")
        contents.network.trust.cafile = named.path.string();
    else if (key == "config")
        contents.config = named;
    else if (key == "template")
        contents.templateFile = named;
    else if (key == "ledger")
        contents.ledger = named;
    else
        contents.journal = named;
    return std::nullopt;
}

}  // namespace

SettingsFileContents ReadSettingsFile(const std::filesystem::path& path, const std::filesystem::path& homeDir)
{
    SettingsFileContents contents;
    std::ifstream file(path);
    if (!file) {
        contents.problems.push_back(path.string() + ": cannot be read: " + std::strerror(errno));
        return contents;
    }
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        if (number == 1 && text.starts_with(UTF8_BYTE_ORDER_MARK)) text.erase(0, UTF8_BYTE_ORDER_MARK.size());
        const std::string_view trimmed = TrimLine(text);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') continue;
        const std::string line = path.string() + ":" + std::to_string(number);
        const auto equals = trimmed.find('=');
        if (equals == std::string_view::npos) {
            contents.problems.push_back(line + ": expected \"key = value\"");
            continue;
        }
        const std::string key(TrimLine(trimmed.substr(0, equals)));
        auto value = ValueOf(trimmed.substr(equals + 1));
        if (const auto* problem = std::get_if<LineProblem>(&value)) {
            contents.problems.push_back(line + ": " + key + ": " + problem->what);
            continue;
        }
        if (auto problem = Take(contents, key, std::get<std::string>(value), line, path.parent_path(), homeDir))
            contents.problems.push_back(line + ": " + *problem);
    }
    if (file.bad()) contents.problems.push_back(path.string() + ": cannot be read: " + std::strerror(errno));
    return contents;
}
