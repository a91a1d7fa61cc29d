// The window toolkit is a module that certledger and certledger-probe load only for the window or
// a browser fetch: the runs that need neither never load Qt (the dynamic loader's own record of
// every library it loads, dlopen included), and a module that cannot be loaded is one clear line
// and exit code 1, while everything that needs no module still works.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/demo_site_process.h"
#include "tests/support/files.h"
#include "tests/support/log_lines.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path BIN_DIR = CERTLEDGER_BIN_DIR;
const std::string MODULE_FILE = "certledger-qt.so";
constexpr const char* PLAIN_CERTIFICATE = "/cert/verify?no=JD2026-0413";
constexpr const char* WEB_CERTIFICATE = "/m/cert.html?id=JL-DC-2026-01587";

class ToolkitModule : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(site.Port(), 0);
        setenv("XDG_CONFIG_HOME", settings.path.c_str(), 1);  // no certledger.conf of the machine
        fs::create_directories(loaderLog.path);
    }
    std::vector<std::string> Certledger(const fs::path& program, std::vector<std::string> more) const
    {
        std::vector<std::string> arguments{program.string(), "--ledger", (work.path / "台账.xlsx").string(),
                                           "--journal", (work.path / "journal.jsonl").string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    // Runs the program with the dynamic loader noting every library it loads; returns what it
    // noted (all processes of the run) and leaves the run in `run`.
    std::string LibrariesLoadedBy(const std::vector<std::string>& arguments, ProgramRun& run) const
    {
        for (const auto& entry : fs::directory_iterator(loaderLog.path)) fs::remove(entry.path());
        run = RunProgramWithEnvironment(
            arguments, {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", (loaderLog.path / "loader").string()}});
        std::string noted;
        for (const auto& entry : fs::directory_iterator(loaderLog.path)) noted += BytesOf(entry.path());
        return noted;
    }

    DemoSiteProcess site;
    TempDir settings;
    TempDir work;
    TempDir loaderLog;
};

TEST_F(ToolkitModule, RunsWithoutWindowOrBrowserNeverLoadQt)
{
    const fs::path certledger = BIN_DIR / "certledger";
    const fs::path probe = BIN_DIR / "certledger-probe";
    const std::string plainLink = site.Link("127.0.0.1", PLAIN_CERTIFICATE);
    DemoSiteProcess deadSite;  // a scan that fails, for --retry to take up again
    const std::string deadLink = deadSite.Link("127.0.0.2", "/zs/query.aspx?zsbh=JJL26-00871");
    deadSite.Stop();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{certledger.string(), "--help"}, 0},
        {{certledger.string(), "--version"}, 0},
        {Certledger(certledger, {"--where"}), 0},
        {Certledger(certledger, {"--register", plainLink}), 0},
        {Certledger(certledger, {"--register", deadLink}), 1},
        {Certledger(certledger, {"--retry", "--list"}), 0},
        {Certledger(certledger, {"--retry"}), 1},
        {{probe.string(), "--version"}, 0},
        {{probe.string(), plainLink}, 0},
    };
    for (const Case& test : cases) {
        ProgramRun run;
        const std::string loaded = LibrariesLoadedBy(test.arguments, run);
        const std::string described =
            test.arguments[0] + " " + (test.arguments.size() > 1 ? test.arguments.back() : "");
        EXPECT_EQ(run.exitCode, test.exitCode) << described << "\n" << run.err;
        ASSERT_NE(loaded.find("libc.so"), std::string::npos) << "the loader noted nothing for " << described;
        EXPECT_EQ(loaded.find("libQt6"), std::string::npos) << described;
        EXPECT_EQ(loaded.find(MODULE_FILE), std::string::npos) << described;
    }

    // The same record shows the module and the browser engine where a rule needs the browser.
    ProgramRun web;
    const std::string loaded =
        LibrariesLoadedBy(Certledger(certledger, {"--register", site.Link("127.0.0.3", WEB_CERTIFICATE)}), web);
    EXPECT_EQ(web.exitCode, 0) << web.err;
    EXPECT_NE(loaded.find(MODULE_FILE), std::string::npos);
    EXPECT_NE(loaded.find("libQt6WebEngineCore"), std::string::npos);
}

// A portable copy of certledger (program, config.ini and template in one folder) whose module file
// is damaged.
TEST_F(ToolkitModule, AModuleThatCannotBeLoadedIsOneLineAndExitOneWhilePlainRunsGoOn)
{
    TempDir station;
    for (const char* file : {"certledger", "config.ini", "s1.xlsx"}) fs::copy_file(BIN_DIR / file, station.path / file);
    const fs::path module = station.Write(MODULE_FILE, "not a module\n");
    const fs::path certledger = station.path / "certledger";

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        bool moduleNeeded;
    };
    const std::vector<Case> cases = {
        {Certledger(certledger, {"--register", site.Link("127.0.0.3", WEB_CERTIFICATE)}), 1, true},
        {Certledger(certledger, {}), 1, true},  // the window
        {Certledger(certledger, {"--register", site.Link("127.0.0.1", PLAIN_CERTIFICATE)}), 0, false},
    };
    for (const Case& test : cases) {
        const ProgramRun run = RunProgramWithEnvironment(test.arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
        const std::string described = test.arguments.back();
        EXPECT_EQ(run.exitCode, test.exitCode) << described << "\n" << run.err;
        if (!test.moduleNeeded) {
            EXPECT_EQ(run.err, "") << described;
            EXPECT_NE(run.out.find("--添加了记录："), std::string::npos) << described << run.out;
            continue;
        }
        const std::string expected = "certledger: cannot load the window toolkit " + module.string() + ": ";
        EXPECT_TRUE(run.err.starts_with(expected)) << described << "\n" << run.err;
        EXPECT_GT(run.err.size(), expected.size() + 1) << "no reason given: " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
        EXPECT_EQ(run.out, "") << described;
    }
}

}  // namespace
