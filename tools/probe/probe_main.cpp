#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "app/file_locations.h"
#include "fetch/fetch.h"
#include "platform/spreadsheet/spreadsheet_server.h"
#include "tools/probe/probe.h"

namespace {

constexpr const char* USAGE = "usage: certledger-probe [--config FILE] [--page FILE] [--json] LINK\n";
constexpr const char* HELP_TEXT =
    "Shows what a certificate link gives under the site rules, without touching the ledger: the site\n"
    "key, the rule, the page with its lines numbered, every field with the place of its markers (or\n"
    "why it is empty), what limit1 and limit2 cut, what each ledger column would receive, and what in\n"
    "the rule file is read otherwise than meant.\n"
    "\n"
    "  --config FILE  the site rules to try (default: those certledger reads; see certledger --where)\n"
    "  --page FILE    a saved page instead of fetching the link\n"
    "  --json         the report as JSON\n"
    "  --help, --version\n"
    "\n"
    "Exit code: 0 when the site is recognised and a field was found, 1 otherwise, 2 for wrong options.\n";

int UsageError(const std::string& problem)
{
    std::cerr << "certledger-probe: " << problem << '\n' << USAGE;
    return 2;
}

std::optional<ProbeOptions> ParseArguments(int argc, char** argv, std::string& problem)
{
    ProbeOptions options;
    bool haveLink = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "--version") {
            options.info = argument;
            return options;
        }
        const bool takesValue = argument == "--config" || argument == "--page";
        if (takesValue && i + 1 >= argc) {
            problem = std::string(argument) + " needs a file";
            return std::nullopt;
        }
        if (argument == "--config")
            options.configPath = argv[++i];
        else if (argument == "--page")
            options.pagePath = argv[++i];
        else if (argument == "--json")
            options.json = true;
        else if (argument.starts_with("--")) {
            problem = "unknown option " + std::string(argument);
            return std::nullopt;
        } else if (haveLink) {
            problem = "one link only";
            return std::nullopt;
        } else {
            options.link = Utf8ToText(argument);
            haveLink = true;
        }
    }
    if (!haveLink) {
        problem = "no link given";
        return std::nullopt;
    }
    return options;
}

// A saved page reads as a response body without a Content-Type would: the page's own charset
// declaration decides, else the ANSI code page.
std::optional<Text> ReadSavedPage(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return ComposePage(u"", bytes, EncodingFromBody(bytes));
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterSpreadsheetServer();
    std::string problem;
    const auto options = ParseArguments(argc, argv, problem);
    if (!options) return UsageError(problem);
    if (options->info == "--help") {
        std::cout << USAGE << '\n' << HELP_TEXT;
        return 0;
    }
    if (options->info == "--version") {
        std::cout << "certledger-probe " << CERTLEDGER_VERSION << '\n';
        return 0;
    }

    // The rules certledger itself would read, unless --config names a draft.
    PathArguments paths;
    if (!options->configPath.empty()) paths.config = options->configPath;
    const FileLocations locations = ResolveFileLocations(paths, ThisMachine());
    for (const std::string& problem : locations.settingsProblems) std::cerr << "certledger-probe: " << problem << '\n';
    if (!locations.settingsProblems.empty()) return 1;
    SiteRuleTable table;
    RuleFileReading ruleFile;
    const std::filesystem::path& configPath = locations.config.path;
    LoadSiteRules(table, configPath, &ruleFile);

    ProbeResult result;
    result.ruleFile = configPath.string();
    result.ruleFileWarnings = RuleFileWarnings(ruleFile);
    result.link = options->link;
    result.siteKey = SiteKeyOf(result.link);
    result.rule = RuleFor(table, result.siteKey);
    result.recognised = IsSiteRecognised(result.rule, result.siteKey);
    if (!result.recognised) result.warning = UnrecognisedSiteWarning(result.link);

    if (options->pagePath) {
        auto page = ReadSavedPage(*options->pagePath);
        if (!page) return UsageError("cannot read the page file " + *options->pagePath);
        result.fetch = "file";
        result.page = std::move(*page);
    } else if (FetchesWithBrowser(result.rule)) {
        int browserArgc = 1;  // the browser's toolkit sees the program's name only
        auto page = FetchPageForProbe(browserArgc, argv, table, result.link, locations.network);
        if (!page) {
            std::cerr << "certledger-probe: this site's rule fetches with the browser (gethtml=web), which is not "
                         "available here; save the page from a browser and pass it with --page FILE\n";
            return 1;
        }
        result.fetch = "web";
        result.page = std::move(page->text);
        result.fetchError = FetchFailureInEnglish(page->fetchError);
        result.proxy = std::move(page->proxy);
    } else {
        result.fetch = "http";
        // The settings every registration fetches with.
        FetchedPage fetched = FetchPageOverHttp(result.link, locations.network);
        result.page = std::move(fetched.text);
        result.fetchError = FetchFailureInEnglish(fetched.fetchError);
        result.redirects = std::move(fetched.redirects);
        result.tls = std::move(fetched.tls);
        result.proxy = std::move(fetched.proxy);
    }

    ExtractionTrace extraction;
    result.fields = ExtractFields(result.page, result.rule, &extraction);
    ReadinessTrace readiness;
    const bool ready = IsPageReady(result.page, result.rule.limit1, result.rule.limit2, &readiness);
    result.markers = DescribeMarkers(result.page, result.rule, result.fields, extraction, readiness, ready);
    result.row = PlanColumns(result.rule.writeorder, result.fields);
    if (options->json)
        PrintJson(std::cout, result);
    else
        PrintListing(std::cout, result);
    return result.recognised && result.markers.AnyFieldFound() ? 0 : 1;
}
