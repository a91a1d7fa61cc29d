// The certledger program run as an administrator or a script runs it: --where, and registration
// without the window against the demo site, the ledger read back by openpyxl.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/demo_site_process.h"
#include "tests/support/files.h"
#include "tests/support/log_lines.h"
#include "tests/support/loopback_proxy.h"
#include "tests/support/loopback_server.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path BIN_DIR = CERTLEDGER_BIN_DIR;
const std::string CERTLEDGER = (BIN_DIR / "certledger").string();
constexpr const char* FIRST_CERTIFICATE = "/cert/verify?no=JD2026-0413";
constexpr const char* SECOND_CERTIFICATE = "/zs/query.aspx?zsbh=JJL26-00871";
constexpr const char* WEB_CERTIFICATE = "/m/cert.html?id=JL-DC-2026-01587";

// The lines a program printed (each ends with "\n").
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// certledger in a folder of its own with config.ini and s1.xlsx beside it, as on a stick: the
// portable layout, where a test may put a certledger.conf of its own.
struct PortableCopy {
    PortableCopy()
    {
        for (const char* name : {"certledger", "config.ini", "s1.xlsx"}) {
            std::error_code error;
            fs::create_hard_link(BIN_DIR / name, dir.path / name, error);
            if (error) fs::copy_file(BIN_DIR / name, dir.path / name);
        }
    }
    std::string Program() const { return (dir.path / "certledger").string(); }
    void UseSettings(const std::string& contents) const { dir.Write("certledger.conf", contents); }

    TempDir dir;
};

// Runs from the build folder, where config.ini beside the program makes the portable layout, or
// from a portable copy of its own where a test needs settings; the user's settings folder is one
// of the test's own all the same, so that no certledger.conf of the machine could count.
class RegisterProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(site.Port(), 0);
        setenv("XDG_CONFIG_HOME", settings.path.c_str(), 1);
        fs::create_directories(settings.path / "certledger");
    }
    std::vector<std::string> Arguments(std::vector<std::string> more) const
    {
        std::vector<std::string> arguments{CERTLEDGER, "--ledger", Ledger().string(), "--journal", Journal().string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    fs::path Ledger() const { return ledgers.path / "台账.xlsx"; }
    fs::path Journal() const { return ledgers.path / "journal.jsonl"; }
    // The journal's lines, each parsed; a line that is no JSON object fails the test.
    std::vector<json> JournalLines() const
    {
        std::vector<json> lines;
        for (const std::string& line : Lines(BytesOf(Journal()))) {
            if (line.empty()) continue;
            lines.push_back(json::parse(line, nullptr, false));
            EXPECT_TRUE(lines.back().is_object()) << line;
        }
        return lines;
    }
    json Rows(int lastRow) const { return CellsReadByOpenpyxl(scripts, Ledger(), 5, lastRow, 10); }

    DemoSiteProcess site;
    TempDir settings;
    TempDir ledgers;
    TempDir scripts;
};

TEST_F(RegisterProgram, RegistersEachLinkPrintsItsLogLineAndExitsZero)
{
    const ProgramRun run = RunProgram(Arguments(
        {"--register", site.Link("127.0.0.1", FIRST_CERTIFICATE), site.Link("127.0.0.2", SECOND_CERTIFICATE)}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(AfterTimeOfDay(lines[0]), "--添加了记录：数字压力计--20230817-052");
    EXPECT_EQ(AfterTimeOfDay(lines[1]), "--添加了记录：电子天平--DT22A1907135");
    const json rows = Rows(7);
    EXPECT_EQ(rows[0][0], 1);
    EXPECT_EQ(rows[0][4], "JD2026-0413");
    EXPECT_EQ(rows[1][0], 2);
    EXPECT_EQ(rows[1][4], "JJL26-00871");
    EXPECT_TRUE(rows[2][0].is_null());
}

// A list from standard input with a link of no known site among good ones: the others are still
// registered, the bad one is logged as a failure and the exit code says that one failed.
TEST_F(RegisterProgram, AFailedLinkOfAListGivesItsFailureLineAndExitCodeOne)
{
    const fs::path list = scripts.Write("links.txt", site.Link("127.0.0.1", FIRST_CERTIFICATE) +
                                                         "\r\n\n  http://unknown.example/cert?no=1  \n" +
                                                         site.Link("127.0.0.2", SECOND_CERTIFICATE) + "\n");
    const ProgramRun run = RunProgram(Arguments({"--register-from", "-"}), list.string());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(AfterTimeOfDay(lines[1]), "--登记失败：http://unknown.example/cert?no=1--未能识别的链接");
    EXPECT_NE(run.err.find("unknown.example"), std::string::npos);  // the warning box, on stderr
    const json rows = Rows(7);
    EXPECT_EQ(rows[0][4], "JD2026-0413");
    EXPECT_EQ(rows[1][4], "JJL26-00871");
    EXPECT_TRUE(rows[2][0].is_null());
}

// Lists as editors save them: a byte-order mark before the first link, CR LF or CR line ends, no
// line end after the last link; from a file and from standard input.
TEST_F(RegisterProgram, AListAsEditorsSaveItGivesEveryLinkRight)
{
    const std::string first = site.Link("127.0.0.1", FIRST_CERTIFICATE);
    const std::string second = site.Link("127.0.0.2", SECOND_CERTIFICATE);
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string list;
        bool fromStandardInput;
    };
    const Case cases[] = {
        {"byte-order mark, CR LF", bom + first + "\r\n" + second + "\r\n", false},
        {"byte-order mark, LF, on standard input", bom + first + "\n" + second, true},
        {"CR line ends", first + "\r" + second + "\r", false},
    };
    for (const Case& c : cases) {
        fs::remove(Ledger());
        const fs::path list = scripts.Write("links.txt", c.list);
        const ProgramRun run = c.fromStandardInput ? RunProgram(Arguments({"--register-from", "-"}), list.string())
                                                   : RunProgram(Arguments({"--register-from", list.string()}));
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.out << run.err;
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 2u) << c.name << ": " << run.out;
        EXPECT_EQ(AfterTimeOfDay(lines[0]), "--添加了记录：数字压力计--20230817-052") << c.name;
        EXPECT_EQ(AfterTimeOfDay(lines[1]), "--添加了记录：电子天平--DT22A1907135") << c.name;
        const json rows = Rows(6);
        EXPECT_EQ(rows[0][4], "JD2026-0413") << c.name;
        EXPECT_EQ(rows[1][4], "JJL26-00871") << c.name;
    }
    for (const json& line : JournalLines()) {
        if (line.contains("link")) {
            EXPECT_TRUE(line["link"] == first || line["link"] == second) << line;
        }
    }
}

// The reasons a failure line gives are the operator's words: a site that refuses the connection,
// and a link without "://", whose empty rule writes nothing.
TEST_F(RegisterProgram, FailureLinesGiveTheirReasonsInChinese)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + FIRST_CERTIFICATE;
    const std::string withoutScheme = site.Link("127.0.0.1", FIRST_CERTIFICATE).substr(7);
    const ProgramRun run = RunProgram(Arguments({"--register", refused, withoutScheme}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(AfterTimeOfDay(lines[0]), "--登记失败：" + refused + "--未能获取证书页面：连接被拒绝");
    EXPECT_EQ(AfterTimeOfDay(lines[1]), "--登记失败：" + withoutScheme + "--未能识别的链接");
    EXPECT_TRUE(Rows(5)[0][0].is_null());
}

TEST_F(RegisterProgram, ASiteThatNeedsTheBrowserIsReadOffscreen)
{
    const ProgramRun run = RunProgram(Arguments({"--register", site.Link("127.0.0.3", WEB_CERTIFICATE)}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(AfterTimeOfDay(lines[0]), "--添加了记录：数字多用表--6150A2309K021");
    EXPECT_EQ(Rows(5)[0][4], "JL-DC-2026-01587");
}

TEST_F(RegisterProgram, UsageErrorsExitTwoAndUnusableFilesExitOneBeforeAnyRegistration)
{
    const std::string link = site.Link("127.0.0.1", FIRST_CERTIFICATE);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"--register"}, 2, "--register needs at least one link"},
        {{link}, 2, "only with --register"},
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"--register-from", (scripts.path / "none.txt").string()}, 2, "cannot read the list of links"},
        {{"--config", (scripts.path / "none.ini").string(), "--register", link}, 1, "none.ini do not exist"},
        {{"--ledger", (scripts.path / "no/such/folder/l.xlsx").string(), "--register", link},
         1,
         "folder does not exist or cannot be written"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunProgram(Arguments(c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(Ledger()));
}

TEST_F(RegisterProgram, WhereNamesEachPathAndItsOrigin)
{
    const PortableCopy copy;
    copy.UseSettings("# the department's share\nledger = " + Ledger().string() + "\n");
    const ProgramRun run = RunProgram({copy.Program(), "--template", (BIN_DIR / "s1.xlsx").string(), "--where"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto settingsFile = (copy.dir.path / "certledger.conf").string();
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  "config: " + (copy.dir.path / "config.ini").string() + " (beside the program)",
                                  "template: " + (BIN_DIR / "s1.xlsx").string() + " (command line)",
                                  "ledger: " + Ledger().string() + " (settings file " + settingsFile + ")",
                                  "journal: " + (copy.dir.path / "journal.jsonl").string() + " (beside the program)",
                              }));

    // The settings file's ledger is the one --register writes to.
    const ProgramRun registered =
        RunProgram({copy.Program(), "--register", site.Link("127.0.0.2", SECOND_CERTIFICATE)});
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_EQ(Rows(5)[0][4], "JJL26-00871");
}

// The command that runs a program with /etc/certledger/certledger.conf holding `settings`, in a
// private mount namespace where /etc is the machine's own under an overlay; empty when this
// machine refuses either.
std::vector<std::string> WithMachineSettings(const TempDir& scratch, const fs::path& settings)
{
    const std::string mountThenRun =
        "mount -t tmpfs none \"$1\" && mkdir -p \"$1/upper/certledger\" \"$1/work\" &&"
        " cp \"$2\" \"$1/upper/certledger/certledger.conf\" &&"
        " mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$1/upper,workdir=$1/work\" /etc &&"
        " shift 2 && exec \"$@\"";
    const std::vector<std::string> command{
        "/usr/bin/unshare", "-m", "/bin/sh", "-c", mountThenRun, "sh", scratch.path.string(), settings.string()};
    std::vector<std::string> check = command;
    check.insert(check.end(), {"/bin/cat", "/etc/certledger/certledger.conf"});
    if (RunProgram(check).out != BytesOf(settings)) return {};
    return command;
}

// A copy run from a folder holding config.ini answers to no settings but the ones beside it:
// neither the machine's (/etc/certledger) nor the user's send its rows into the station's ledger.
TEST_F(RegisterProgram, APortableCopyObeysNoSettingsButItsOwn)
{
    const TempDir shared;
    const TempDir scratch;
    const fs::path stationLedger = shared.path / "station.xlsx";
    const fs::path userLedger = shared.path / "user.xlsx";
    const fs::path machineSettings = scripts.Write("machine.conf", "ledger = " + stationLedger.string() + "\n");
    const auto inNamespace = WithMachineSettings(scratch, machineSettings);
    if (inNamespace.empty()) GTEST_SKIP() << "a private mount namespace with an overlay on /etc cannot be made here";
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), inNamespace.begin(), inNamespace.end());
        return RunProgram(arguments);
    };

    // The same program without config.ini beside it is an installed copy, and takes the machine's.
    const PortableCopy copy;
    fs::remove(copy.dir.path / "config.ini");
    ProgramRun where = run({copy.Program(), "--where"});
    EXPECT_NE(where.out.find("ledger: " + stationLedger.string() + " (settings file /etc/certledger/certledger.conf)"),
              std::string::npos)
        << where.out << where.err;

    settings.Write("certledger/certledger.conf", "ledger = " + userLedger.string() + "\n");
    fs::copy_file(BIN_DIR / "config.ini", copy.dir.path / "config.ini");
    where = run({copy.Program(), "--where"});
    EXPECT_EQ(where.exitCode, 0) << where.err;
    const fs::path besideIt = copy.dir.path / "计量器具检定校准台账.xlsx";
    EXPECT_NE(where.out.find("ledger: " + besideIt.string() + " (beside the program)"), std::string::npos) << where.out;
    EXPECT_EQ(where.out.find("settings file"), std::string::npos) << where.out;

    const ProgramRun registered = run({copy.Program(), "--register", site.Link("127.0.0.1", FIRST_CERTIFICATE)});
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_EQ(CellsReadByOpenpyxl(scripts, besideIt, 5, 5, 10)[0][4], "JD2026-0413");
    EXPECT_FALSE(fs::exists(stationLedger));
    EXPECT_FALSE(fs::exists(userLedger));
}

// --where names every problem of the settings file and of the paths, each at its line, and says
// with its exit code whether there is any; the paths it could work out are still shown.
TEST_F(RegisterProgram, WhereListsEveryProblemAndExitsOneWhenThereIsAny)
{
    const PortableCopy copy;
    fs::permissions(copy.dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    const fs::path rules = copy.dir.Write("private.ini", "[127.0.0.1]\n");
    fs::permissions(rules, fs::perms::none);
    const fs::path folder = copy.dir.path / "ledgers";
    fs::create_directory(folder);
    copy.UseSettings(
        "# the department's settings\n"
        "config = private.ini   # readable by the administrators only\n"
        "Ledger = /srv/l.xlsx\n"
        "ledger = ledgers\n"
        "duplicates = sometimes\n");
    // Root reads every file; the station's operator is someone else.
    std::vector<std::string> arguments{copy.Program(), "--where"};
    if (geteuid() == 0)
        arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string conf = (copy.dir.path / "certledger.conf").string();
    EXPECT_EQ(
        Lines(run.err),
        (std::vector<std::string>{
            "certledger: " + conf +
                ":3: unknown key \"Ledger\" (known: config, template, ledger, journal, duplicates, cafile, "
                "proxy, noproxy)",
            "certledger: " + conf + ":5: duplicates is \"add\" or \"refuse\"",
            "certledger: " + conf + ":2: the site rules " + rules.string() + " cannot be read: Permission denied",
            "certledger: " + conf + ":4: the ledger " + folder.string() +
                " is a folder; name the workbook in it, such as " + (folder / "计量器具检定校准台账.xlsx").string(),
        }));
    EXPECT_NE(run.out.find("config: " + rules.string() + " (settings file " + conf + ")"), std::string::npos)
        << run.out;

    copy.UseSettings("ledger = " + Ledger().string() + "  # the share\n");
    const ProgramRun usable = RunProgram({copy.Program(), "--where"});
    EXPECT_EQ(usable.exitCode, 0) << usable.err;
    EXPECT_EQ(usable.err, "");
    EXPECT_NE(usable.out.find("ledger: " + Ledger().string() + " (settings file"), std::string::npos) << usable.out;
}

// A scanner's double read: the second scan finds the first one's row, writes nothing and still
// counts as handled; each scan leaves its started line and its outcome in the journal.
TEST_F(RegisterProgram, TheSameCertificateTwiceGivesOneRowAndARepeatLine)
{
    const std::string link = site.Link("127.0.0.1", FIRST_CERTIFICATE);
    const ProgramRun run = RunProgram(Arguments({"--register", link, link}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(AfterTimeOfDay(lines[1]), "--未重复登记：已在第 5 行--数字压力计--20230817-052");
    const json rows = Rows(6);
    EXPECT_EQ(rows[0][4], "JD2026-0413");
    EXPECT_TRUE(rows[1][0].is_null());

    const auto journal = JournalLines();
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0]["link"], link);
    EXPECT_EQ(journal[0]["ledger"], Ledger().string());
    EXPECT_NE(journal[0]["station"].get<std::string>().find('@'), std::string::npos);
    EXPECT_EQ(journal[1]["id"], journal[0]["id"]);
    EXPECT_EQ(journal[1]["outcome"], "saved");
    EXPECT_EQ(journal[1]["row"], 5);
    EXPECT_EQ(journal[1]["values"]["1"], "1");
    EXPECT_EQ(journal[1]["values"]["5"], "JD2026-0413");
    EXPECT_NE(journal[2]["id"], journal[0]["id"]);
    EXPECT_EQ(journal[3]["outcome"], "duplicate");
    EXPECT_EQ(journal[3]["row"], 5);
}

// A journal that cannot be written is said once, and the links are registered all the same.
TEST_F(RegisterProgram, AJournalThatCannotBeWrittenIsReportedOnceAndRegistrationGoesOn)
{
    const fs::path notAFolder = scripts.Write("plain-file", "");
    const std::string link = site.Link("127.0.0.1", FIRST_CERTIFICATE);
    const ProgramRun run =
        RunProgram({CERTLEDGER, "--ledger", Ledger().string(), "--journal", (notAFolder / "journal.jsonl").string(),
                    "--register", link, site.Link("127.0.0.2", SECOND_CERTIFICATE)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.err),
              std::vector<std::string>{"certledger: the journal " + (notAFolder / "journal.jsonl").string() +
                                       " cannot be written: Not a directory"});
    EXPECT_EQ(Rows(6)[1][4], "JJL26-00871");
}

TEST_F(RegisterProgram, DuplicatesAddGivesARowForEveryScan)
{
    const PortableCopy copy;
    copy.UseSettings("duplicates = add\n");
    const std::string link = site.Link("127.0.0.1", FIRST_CERTIFICATE);
    std::vector<std::string> arguments = Arguments({"--register", link, link});
    arguments[0] = copy.Program();
    const ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const json rows = Rows(6);
    EXPECT_EQ(rows[0][4], "JD2026-0413");
    EXPECT_EQ(rows[1][0], 2);
    EXPECT_EQ(rows[1][4], "JD2026-0413");
}

// A dead site fails its scans; once it is up, --retry registers each failed link once (the
// interrupted one whose row reached the ledger is found there), and a second --retry has nothing.
TEST_F(RegisterProgram, RetryRegistersFailedAndInterruptedScansOnce)
{
    DemoSiteProcess deadSite;
    const std::string deadLink = deadSite.Link("127.0.0.1", FIRST_CERTIFICATE);
    deadSite.Stop();
    const ProgramRun failed = RunProgram(Arguments({"--register", deadLink}));
    EXPECT_EQ(failed.exitCode, 1) << failed.out;

    // The site is back under its own port; the journal says the first scan of each link failed
    // and that a scan of the second, whose row was saved before the program died, never ended.
    const std::string first = site.Link("127.0.0.1", FIRST_CERTIFICATE);
    const std::string second = site.Link("127.0.0.2", SECOND_CERTIFICATE);
    ASSERT_EQ(RunProgram(Arguments({"--register", second})).exitCode, 0);
    std::string journal = BytesOf(Journal());
    const json interrupted = {{"id", "interrupted-1"},
                              {"time", "2026-04-13T09:00:00+08:00"},
                              {"station", "clerk@bench"},
                              {"link", second},
                              {"ledger", Ledger().string()}};
    const json failedFirst = {{"id", "failed-1"},
                              {"time", "2026-04-13T09:00:01+08:00"},
                              {"station", "clerk@bench"},
                              {"link", first},
                              {"ledger", Ledger().string()}};
    const json failedOutcome = {{"id", "failed-1"},
                                {"time", "2026-04-13T09:00:02+08:00"},
                                {"outcome", "failed"},
                                {"reason", "未能获取证书页面"}};
    journal += interrupted.dump() + "\n" + failedFirst.dump() + "\n" + failedOutcome.dump() + "\n";
    scripts.Write("journal.jsonl", journal);
    fs::copy_file(scripts.path / "journal.jsonl", Journal(), fs::copy_options::overwrite_existing);

    const ProgramRun listed = RunProgram(Arguments({"--retry", "--list"}));
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    const auto listedLines = Lines(listed.out);
    ASSERT_EQ(listedLines.size(), 3u) << listed.out;
    EXPECT_EQ(listedLines[0], deadLink + "  (failed)");
    EXPECT_EQ(listedLines[1], second + "  (interrupted)");
    EXPECT_EQ(listedLines[2], first + "  (failed)");

    const ProgramRun retried = RunProgram(Arguments({"--retry"}));
    EXPECT_EQ(retried.exitCode, 1) << retried.out;  // the dead site's port stays dead
    const auto lines = Lines(retried.out);
    ASSERT_EQ(lines.size(), 3u) << retried.out;
    EXPECT_NE(lines[0].find("--登记失败：" + deadLink), std::string::npos);
    EXPECT_EQ(AfterTimeOfDay(lines[1]), "--未重复登记：已在第 5 行--电子天平--DT22A1907135");
    EXPECT_EQ(AfterTimeOfDay(lines[2]), "--添加了记录：数字压力计--20230817-052");
    const json rows = Rows(7);
    EXPECT_EQ(rows[0][4], "JJL26-00871");
    EXPECT_EQ(rows[1][4], "JD2026-0413");
    EXPECT_TRUE(rows[2][0].is_null());

    EXPECT_EQ(Lines(RunProgram(Arguments({"--retry", "--list"})).out).size(), 1u);  // the dead link only
}

// The page as the demo site serves it, headers included, as a loopback server can play it back.
std::string DemoResponse(const std::string& link)
{
    const ProgramRun fetched = RunProgram(
        {"/usr/bin/python3", "-c",
         "import sys, urllib.request\n"
         "r = urllib.request.urlopen(sys.argv[1])\n"
         "sys.stdout.buffer.write(b'HTTP/1.0 200 OK\\r\\nContent-Type: ' + r.headers['Content-Type'].encode() +"
         " b'\\r\\n\\r\\n' + r.read())",
         link});
    EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
    return fetched.out;
}

// A batch killed while its site drips the page leaves a started line and no outcome; --retry
// registers that scan once, and afterwards nothing waits.
TEST_F(RegisterProgram, AScanKilledDuringItsFetchIsRetriedOnce)
{
    const std::string page = DemoResponse(site.Link("127.0.0.1", FIRST_CERTIFICATE));
    ASSERT_GT(page.size(), 200u);
    LoopbackServer slowSite({SendBytes(page.substr(0, 100)), PauseFor(1500), SendBytes(page.substr(100))});
    const std::string link = "http://127.0.0.1:" + std::to_string(slowSite.Port()) + FIRST_CERTIFICATE;

    const auto arguments = Arguments({"--register", link});
    const pid_t batch = fork();
    if (batch == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(batch, 0);
    EXPECT_FALSE(slowSite.Request().empty());  // the page is on its way
    kill(batch, SIGKILL);
    waitpid(batch, nullptr, 0);
    const auto journal = JournalLines();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["link"], link);

    EXPECT_EQ(Lines(RunProgram(Arguments({"--retry", "--list"})).out)[0], link + "  (interrupted)");
    const ProgramRun retried = RunProgram(Arguments({"--retry"}));
    EXPECT_EQ(retried.exitCode, 0) << retried.out << retried.err;
    EXPECT_EQ(Rows(6)[0][4], "JD2026-0413");
    EXPECT_TRUE(Rows(6)[1][0].is_null());
    EXPECT_EQ(RunProgram(Arguments({"--retry", "--list"})).out, "");
}

// Two batches on one station append to one journal at once: every line stays whole.
TEST_F(RegisterProgram, TwoProcessesShareOneJournalWithoutTornLines)
{
    const std::string link = site.Link("127.0.0.1", FIRST_CERTIFICATE);
    const std::vector<std::string> links(20, link);
    std::string list;
    for (const std::string& each : links) list += each + "\n";
    const fs::path listFile = scripts.Write("links.txt", list);
    auto batch = [&] { return RunProgram(Arguments({"--register-from", listFile.string()})); };
    std::thread other([&] { batch(); });
    batch();
    other.join();
    const auto journal = JournalLines();
    EXPECT_EQ(journal.size(), 80u);
    std::map<std::string, int> linesOfScan;
    for (const json& line : journal) ++linesOfScan[line["id"].get<std::string>()];
    EXPECT_EQ(linesOfScan.size(), 40u);
    for (const auto& [id, count] : linesOfScan) EXPECT_EQ(count, 2) << id;
    EXPECT_TRUE(Rows(6)[1][0].is_null());  // one row for forty scans of one certificate
}

// An https site whose root the trust store (SSL_CERT_FILE) holds, and a site whose rule fetches with
// the browser, reached through a proxy that alone knows its name.
TEST_F(RegisterProgram, RegistersAnHttpsLinkAndABrowserPageThroughTheProxy)
{
    const TestCertificateAuthority authority;
    const std::string root = scripts.Write("root.pem", authority.RootPem()).string();
    // Two certificates: the same one twice would be caught as a repeat.
    const std::string fields = "<table><tr><td>数字压力计</td><td>JD-9</td><td>SN-1</td></tr></table>";
    const std::string webFields = "<table><tr><td>数字压力计</td><td>JD-10</td><td>SN-2</td></tr></table>";
    const std::string config = scripts
                                   .Write("config.ini",
                                          "[localhost]\ntagcode=<td>####</td>$$</td><td>####</td><td>$$SN-####<\n"
                                          "writeorder=0,1,2,3\n"
                                          "[web.internal]\ngethtml=web\nlimit1=<td>\nlimit2=</td>\n"
                                          "tagcode=<td>####</td>$$</td><td>####</td><td>$$SN-####<\n"
                                          "writeorder=0,1,2,3\n")
                                   .string();
    LoopbackServer secure({SendBytes(HttpAnswer("200 OK", "Content-Type: text/html; charset=utf-8\r\n", fields))},
                          {.tls = authority.Issue({"localhost"})});
    LoopbackServer web({SendBytes(HttpAnswer("200 OK", "Content-Type: text/html; charset=utf-8\r\n", webFields))});
    LoopbackProxy proxy({"web.internal"});
    const ProgramRun run = RunProgramWithEnvironment(
        Arguments({"--config", config, "--register", "https://localhost:" + std::to_string(secure.Port()) + "/cert",
                   "http://web.internal:" + std::to_string(web.Port()) + "/m/cert.html"}),
        {{"SSL_CERT_FILE", root},
         {"http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port())},
         {"no_proxy", "localhost"}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
    EXPECT_EQ(AfterTimeOfDay(lines[0]), "--添加了记录：数字压力计--1");
    EXPECT_EQ(AfterTimeOfDay(lines[1]), "--添加了记录：数字压力计--2");
    const json rows = Rows(6);
    EXPECT_EQ(rows[0][2], "JD-9");
    EXPECT_EQ(rows[1][2], "JD-10");
    ASSERT_FALSE(proxy.Requests().empty());
    EXPECT_TRUE(proxy.Requests()[0].starts_with("GET http://web.internal:")) << proxy.Requests()[0];
}

// A page whose field is 25 MB of apostrophes (each escaped to five characters in its command) under
// a 2.5 GB address-space limit: the field is cut, the row is written and says so, the program ends
// normally.
TEST_F(RegisterProgram, AHugeFieldIsCutAndTheRegistrationEndsWithItsLine)
{
    const std::string config =
        scripts.Write("config.ini", "[127.0.0.1]\ntagcode=<td>####</td>$$<b>####</b>\nwriteorder=0,1,2\n").string();
    LoopbackServer site(
        {SendBytes(HttpAnswer("200 OK", "", "<td>" + std::string(25'000'000, '\'') + "</td><b>JD</b>"))});
    const ProgramRun run =
        RunProgram({"/usr/bin/prlimit", "--as=2500000000", CERTLEDGER, "--ledger", Ledger().string(), "--config",
                    config, "--register", "http://127.0.0.1:" + std::to_string(site.Port()) + "/cert"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out << run.err;
    EXPECT_NE(lines[0].find("--添加了记录："), std::string::npos) << lines[0].substr(0, 200);
    const json rows = Rows(5);
    const std::string cell = rows[0][1];
    const std::string note = "……（字段过长，已截于 65536 个字符）";
    EXPECT_EQ(cell.size(), 64 * 1024 + note.size());
    EXPECT_TRUE(cell.ends_with(note));
    EXPECT_EQ(cell.find_first_not_of('\''), 64u * 1024);
    EXPECT_EQ(rows[0][2], "JD");
}

TEST(CertledgerPrograms, HelpAndVersionExitZero)
{
    for (const char* program : {"certledger", "certledger-probe", "autox", "certledger-demo-site"}) {
        const std::string path = (BIN_DIR / program).string();
        const ProgramRun help = RunProgram({path, "--help"});
        EXPECT_EQ(help.exitCode, 0) << program;
        EXPECT_NE(help.out.find("usage: " + std::string(program)), std::string::npos) << program << help.out;
        const ProgramRun version = RunProgram({path, "--version"});
        EXPECT_EQ(version.exitCode, 0) << program;
        EXPECT_EQ(version.out, std::string(program) + " " CERTLEDGER_VERSION "\n");
    }
}

}  // namespace
