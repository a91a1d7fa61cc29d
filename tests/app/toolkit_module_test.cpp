// The window toolkit is a module that certledger and certledger-probe load only for the window or
// a browser fetch, and the browser engine a module of its own that the toolkit loads only when a
// browser control starts: the runs that need neither never load Qt (the dynamic loader's own
// record of every library it loads, dlopen included), the window's run loads the engine only with
// its module, and a module that cannot be loaded is one clear line and exit code 1, while
// everything that needs no module still works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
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
const std::string ENGINE_MODULE_FILE = "certledger-qt-browser.so";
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
    // Runs the program with the dynamic loader noting every library it loads and what needed it;
    // returns what it noted, one text per process of the run, and leaves the run in `run`.
    std::vector<std::string> LoaderRecordsOf(const std::vector<std::string>& arguments, ProgramRun& run,
                                             std::map<std::string, std::string> environment = {}) const
    {
        for (const auto& entry : fs::directory_iterator(loaderLog.path)) fs::remove(entry.path());
        environment["LD_DEBUG"] = "libs,files";
        environment["LD_DEBUG_OUTPUT"] = (loaderLog.path / "loader").string();
        run = RunProgramWithEnvironment(arguments, environment);
        std::vector<std::string> records;
        for (const auto& entry : fs::directory_iterator(loaderLog.path)) records.push_back(BytesOf(entry.path()));
        return records;
    }
    // The same, all processes' records in one text.
    std::string LibrariesLoadedBy(const std::vector<std::string>& arguments, ProgramRun& run) const
    {
        std::string noted;
        for (const std::string& record : LoaderRecordsOf(arguments, run)) noted += record;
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
        EXPECT_EQ(loaded.find(ENGINE_MODULE_FILE), std::string::npos) << described;
    }

    // The same record shows both modules and the browser engine where a rule needs the browser.
    ProgramRun web;
    const std::string loaded =
        LibrariesLoadedBy(Certledger(certledger, {"--register", site.Link("127.0.0.3", WEB_CERTIFICATE)}), web);
    EXPECT_EQ(web.exitCode, 0) << web.err;
    EXPECT_NE(loaded.find(MODULE_FILE), std::string::npos);
    EXPECT_NE(loaded.find(ENGINE_MODULE_FILE), std::string::npos);
    EXPECT_NE(loaded.find("libQt6WebEngineCore"), std::string::npos);
}

// The window's run, offscreen, for a few seconds: the toolkit's module comes with the window, the
// browser engine only with its own module, which its toolkit loads once the window is painted.
TEST_F(ToolkitModule, TheWindowLoadsItsToolkitAndOnlyItsEngineModuleLoadsTheBrowserEngine)
{
    const fs::path certledger = BIN_DIR / "certledger";
    std::vector<std::string> arguments{"/usr/bin/timeout", "--kill-after=5", "8"};
    std::ranges::copy(Certledger(certledger, {}), std::back_inserter(arguments));
    ProgramRun run;
    const std::vector<std::string> records = LoaderRecordsOf(arguments, run, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(run.exitCode, 124) << "the window's run should have lasted until stopped\n" << run.err;
    const std::string toolkitLoad = "file=" + (BIN_DIR / MODULE_FILE).string();
    const auto program = std::ranges::find_if(
        records, [&](const std::string& record) { return record.find(toolkitLoad) != std::string::npos; });
    ASSERT_NE(program, records.end()) << "no process loaded the toolkit's module";

    const std::size_t toolkit = program->find(toolkitLoad);
    const std::size_t engineModule = program->find("file=" + (BIN_DIR / ENGINE_MODULE_FILE).string());
    const std::size_t engine = program->find("file=libQt6WebEngineCore");
    ASSERT_NE(engineModule, std::string::npos) << "the engine did not start after the window was painted";
    ASSERT_NE(engine, std::string::npos);
    EXPECT_LT(toolkit, engineModule);
    EXPECT_LT(engineModule, engine) << "the browser engine was loaded before its module";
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

// The same with a sound toolkit module but a damaged engine module: the toolkit starts, the web
// scan fails with the engine module's file and the loader's reason, and the run exits 1.
TEST_F(ToolkitModule, AnEngineModuleThatCannotBeLoadedFailsTheWebScanWithItsReason)
{
    TempDir station;
    for (const std::string file : {"certledger", "config.ini", "s1.xlsx", MODULE_FILE.c_str()})
        fs::copy_file(BIN_DIR / file, station.path / file);
    const fs::path engineModule = station.Write(ENGINE_MODULE_FILE, "not a module\n");

    const ProgramRun run = RunProgramWithEnvironment(
        Certledger(station.path / "certledger", {"--register", site.Link("127.0.0.3", WEB_CERTIFICATE)}),
        {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string expected =
        "未能获取证书页面：浏览器无法启动：cannot load the browser engine " + engineModule.string() + ": ";
    const std::size_t line = run.out.find(expected);
    ASSERT_NE(line, std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find("file too short", line), std::string::npos) << "no reason given: " << run.out;
    EXPECT_EQ(std::ranges::count(run.out, '\n'), 1) << run.out;
}

}  // namespace
