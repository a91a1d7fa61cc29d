#include "pipeline/ledger_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "pipeline/registration_run.h"
#include "platform/com/registry.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "platform/toolkit/headless_toolkit.h"
#include "tests/support/files.h"
#include "tests/support/ledger_stations.h"
#include "tests/support/log_lines.h"
#include "tests/support/loopback_server.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/test_users.h"

namespace {

// Set by a test to act in place of link(2); empty: the real one.
std::function<int(const char*, const char*)> linkStandIn;

int RealLink(const char* from, const char* to)
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

// As a folder that refuses hard links does (vfat, exFAT, many SMB shares).
int RefuseLink(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

// `standIn` acts for link(2) while this lives.
struct LinkStandIn {
    explicit LinkStandIn(std::function<int(const char*, const char*)> standIn) { linkStandIn = std::move(standIn); }
    ~LinkStandIn() { linkStandIn = nullptr; }
    LinkStandIn(const LinkStandIn&) = delete;
    LinkStandIn& operator=(const LinkStandIn&) = delete;
};

}  // namespace

// Stands in for the C library's link(2) in this test program.
extern "C" int link(const char* from, const char* to)
{
    return linkStandIn ? linkStandIn(from, to) : RealLink(from, to);
}

namespace {

using nlohmann::json;

const std::filesystem::path TEMPLATE = std::filesystem::path(CERTLEDGER_BIN_DIR) / "s1.xlsx";
constexpr TextView LINK = u"http://cert.example/q?id=7";
constexpr const char* LINK_UTF8 = "http://cert.example/q?id=7";

// Three fields: the second holds line breaks (fetched pages have LF line ends) and a tab, the
// third the characters that command texts escape.
constexpr TextView TAGCODE = u"名称：####<$$型号：####<$$编号：####<";
constexpr TextView PAGE = u"<p>名称：压力表<p>型号：Y-100\n\t(2)\n<p>编号：A'1$0041\\b<";
constexpr const char* THIRD_FIELD = "A'1$0041\\b";

SiteRule RuleWriting(TextView writeorder)
{
    SiteRule rule;
    rule.name = u"cert.example";
    rule.tagcode = Text(TAGCODE);
    rule.writeorder = Text(writeorder);
    return rule;
}

class LedgerWriter : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RegisterSpreadsheetServer(), S_OK); }

    void SetUp() override
    {
        UseProgramDir(dir.path);
        window.toolkit = &toolkit;
        window.logBox = ToolkitCreateRichEdit(&toolkit, 0, 0, 400, 200, true);
    }

    void UseProgramDir(const std::filesystem::path& programDir)
    {
        files = LedgerFilesIn(programDir);
        std::filesystem::copy_file(TEMPLATE, files.templatePath);
    }

    void Register(const SiteRule& rule, TextView page = PAGE, std::optional<FetchFailure> fetchError = std::nullopt)
    {
        WriteLedgerRow(window, files, rule, FetchedPage{Text(page), std::move(fetchError)}, LINK);
    }

    // Newest first, as the log box shows them.
    std::vector<Text> LogLines()
    {
        std::vector<Text> lines;
        const Text& log = toolkit.ControlOf(window.logBox).text;
        for (std::size_t at = 0; at <= log.size() && !log.empty();) {
            const std::size_t end = std::min(log.find(u"\r\n", at), log.size());
            lines.push_back(log.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    // Runs EnsureLedgerFile with another station making the ledger, and saving a registration in
    // it, between this station's finding it missing and its link, which then does as `link`
    // says. Gives the bytes of that station's ledger.
    std::string MadeByAnotherStationBefore(int (*link)(const char*, const char*))
    {
        const auto theirs = scripts.path / "their ledger.xlsx";
        std::filesystem::copy_file(TEMPLATE, theirs);
        SetCellsWithOpenpyxl(scripts, theirs, {{"A5", 1}, {"B5", "their row"}});
        const LinkStandIn meanwhile([&](const char* from, const char* to) {
            std::filesystem::copy_file(theirs, files.ledgerPath);
            return link(from, to);
        });
        EnsureLedgerFile(files);
        return BytesOf(theirs);
    }

    // Rows from 5 on of the ledger's ten columns, as openpyxl reads them.
    json DataRows(int lastRow) { return CellsReadByOpenpyxl(scripts, files.ledgerPath, FIRST_DATA_ROW, lastRow, 10); }

    TempDir dir;
    TempDir scripts;  // openpyxl's scripts, kept out of the program folder
    LedgerFiles files;
    HeadlessToolkit toolkit;
    MainWindow window;
};

TEST_F(LedgerWriter, TheLedgerIsMadeFromTheTemplateOnceAndNeverReplaced)
{
    EnsureLedgerFile(files);
    EXPECT_EQ(BytesOf(files.ledgerPath), BytesOf(TEMPLATE));
    EXPECT_EQ(NamesIn(dir.path), (std::set<std::string>{"s1.xlsx", "计量器具检定校准台账.xlsx"}));

    dir.Write("计量器具检定校准台账.xlsx", "edited by hand");
    EnsureLedgerFile(files);
    EXPECT_EQ(BytesOf(files.ledgerPath), "edited by hand");

    std::filesystem::remove(files.ledgerPath);
    const std::string theirs = MadeByAnotherStationBefore(RealLink);
    EXPECT_TRUE(BytesOf(files.ledgerPath) == theirs) << "the other station's ledger was replaced";
    EXPECT_EQ(NamesIn(dir.path), (std::set<std::string>{"s1.xlsx", "计量器具检定校准台账.xlsx"}));
}

// Where the folder refuses hard links (vfat, exFAT, many SMB shares) the ledger is still made,
// whole, and nothing else is left beside it but its lock file.
TEST_F(LedgerWriter, TheLedgerIsMadeWhereHardLinksAreRefused)
{
    {
        const LinkStandIn refused(RefuseLink);
        EnsureLedgerFile(files);
    }
    EXPECT_EQ(BytesOf(files.ledgerPath), BytesOf(TEMPLATE));
    const std::set<std::string> ledgerAndLock = {"s1.xlsx", "计量器具检定校准台账.xlsx",
                                                 ".计量器具检定校准台账.xlsx.lock"};
    EXPECT_EQ(NamesIn(dir.path), ledgerAndLock);

    dir.Write("计量器具检定校准台账.xlsx", "made by another station");
    {
        const LinkStandIn refused(RefuseLink);
        EnsureLedgerFile(files);
    }
    EXPECT_EQ(BytesOf(files.ledgerPath), "made by another station");

    std::filesystem::remove(files.ledgerPath);
    const std::string theirs = MadeByAnotherStationBefore(RefuseLink);
    EXPECT_TRUE(BytesOf(files.ledgerPath) == theirs) << "the other station's ledger was replaced";
    EXPECT_EQ(NamesIn(dir.path), ledgerAndLock);
}

// A copy under the lock that fails part way (here at a file size limit) leaves no ledger for a
// station to open half made; the next registration makes it.
TEST_F(LedgerWriter, ACopyUnderTheLockThatFailsLeavesNoLedger)
{
    ASSERT_GT(std::filesystem::file_size(TEMPLATE), 1024u);
    struct rlimit unlimited;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        // The copy to be linked is made; the one under the lock meets the limit.
        const LinkStandIn refusedThenLimited([&](const char* from, const char* to) {
            const struct rlimit small = {1024, unlimited.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
            return RefuseLink(from, to);
        });
        EnsureLedgerFile(files);
    }
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(NamesIn(dir.path), (std::set<std::string>{"s1.xlsx", ".计量器具检定校准台账.xlsx.lock"}));

    const LinkStandIn refused(RefuseLink);
    EnsureLedgerFile(files);
    EXPECT_TRUE(BytesOf(files.ledgerPath) == BytesOf(TEMPLATE)) << "the ledger is not the template";
}

// In a folder that a group shares (group-writable and setgid), the ledger made from the template
// is the group's to write, made either way: two users of the group append to it in turn.
TEST_F(LedgerWriter, ALedgerMadeInASharedFolderIsTheGroupsToWrite)
{
    if (!TestUsers::CanMake()) GTEST_SKIP() << "only root can make the users of a shared folder";
    const TestUsers users(2);
    ASSERT_TRUE(users.Made());
    std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    for (const bool linksRefused : {false, true}) {
        SCOPED_TRACE(linksRefused ? "links refused" : "links");
        const auto folder = dir.path / (linksRefused ? "shared without links" : "shared");
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), users.Group()), 0);
        ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
        UseProgramDir(folder);
        {
            const LinkStandIn standIn(linksRefused ? RefuseLink : RealLink);
            EnsureLedgerFile(files);
        }
        struct stat made {};
        ASSERT_EQ(stat(files.ledgerPath.c_str(), &made), 0);
        EXPECT_EQ(made.st_gid, users.Group());
        EXPECT_EQ(made.st_mode & 0060, 0060u);

        for (std::size_t member = 0; member < 2; ++member) {
            const std::string tag = "user" + std::to_string(member);
            const ProgramRun run =
                StartStation({"append", files.ledgerPath.string(), "1", tag}, users.RunAs(member)).get();
            EXPECT_EQ(run.out, "saved " + tag + "-1\n") << run.err;
        }
        EXPECT_EQ(CellsReadByOpenpyxl(scripts, files.ledgerPath, 5, 6, 2),
                  json::parse(R"([[1, "user0-1"], [2, "user1-1"]])"));
    }
}

TEST_F(LedgerWriter, WithoutATemplateNoLedgerIsMade)
{
    std::filesystem::remove(files.templatePath);
    EnsureLedgerFile(files);
    EXPECT_TRUE(NamesIn(dir.path).empty());
}

TEST_F(LedgerWriter, RegistrationsFillOneRowEachAndTheNewestLogLineIsOnTop)
{
    EnsureLedgerFile(files);
    const SiteRule rule = RuleWriting(u"0,1,3,'计量室'");
    Register(rule);
    Register(rule, u"名称：温度计<型号：T-1<编号：B-2<");

    EXPECT_EQ(DataRows(7), json::parse(R"([
        [1, "压力表", "A'1$0041\\b", "计量室", null, null, null, null, null, null],
        [2, "温度计", "B-2", "计量室", null, null, null, null, null, null],
        [null, null, null, null, null, null, null, null, null, null]])"));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(AfterTimeOfDay(lines[0]), "--添加了记录：温度计--B-2");
    EXPECT_EQ(AfterTimeOfDay(lines[1]), std::string("--添加了记录：压力表--") + THIRD_FIELD);
}

// Rows as a spreadsheet program saved them (shared strings): the first holds field 1 of the page
// but another field 3, so the search must go on past it to the row that holds both.
TEST_F(LedgerWriter, ACertificateInAnEarlierRowIsNotWrittenAgainUnlessRepeatsAreAdded)
{
    EnsureLedgerFile(files);
    SetCellsWithOpenpyxl(scripts, files.ledgerPath,
                         {{"A5", 1},
                          {"B5", "压力表"},
                          {"C5", "A-0"},
                          {"D5", "计量室"},
                          {"A6", 2},
                          {"B6", "压力表"},
                          {"C6", THIRD_FIELD},
                          {"D6", "另一室"}});
    const SiteRule rule = RuleWriting(u"0,1,3,'计量室'");
    const ScanOutcome repeated = WriteLedgerRow(window, files, rule, FetchedPage{Text(PAGE), std::nullopt}, LINK);
    EXPECT_EQ(repeated.kind, ScanOutcomeKind::Duplicate);
    EXPECT_EQ(repeated.row, 6);
    EXPECT_TRUE(DataRows(7)[2][0].is_null());
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(LogLines()[0]), std::string("--未重复登记：已在第 6 行--压力表--") + THIRD_FIELD);
    const auto& coloured = toolkit.ControlOf(window.logBox).colouredLines;
    ASSERT_EQ(coloured.size(), 1u);
    EXPECT_EQ(coloured[0], std::make_pair(LogLines()[0], TextColour::Grey));

    const ScanOutcome added =
        WriteLedgerRow(window, files, rule, FetchedPage{Text(PAGE), std::nullopt}, LINK, RepeatedCertificates::Added);
    EXPECT_EQ(added.kind, ScanOutcomeKind::Saved);
    EXPECT_EQ(added.row, 7);
    EXPECT_EQ(DataRows(7)[2],
              json::parse(R"([3, "压力表", "A'1$0041\\b", "计量室", null, null, null, null, null, null])"));
}

TEST_F(LedgerWriter, EachKindOfItemFillsItsColumn)
{
    EnsureLedgerFile(files);
    SetCellsWithOpenpyxl(scripts, files.ledgerPath, {{"B5", "old"}, {"C5", "old"}, {"D5", "old"}});
    // sequence, " 0" (field 0), field 4 of 3, not a number (field 0), field 3, a constant with
    // quotes, field 2
    Register(RuleWriting(u"0, 0,4,x,3,'it''s $0041',2"));

    EXPECT_EQ(DataRows(5)[0], json::parse(R"([1, null, "old", null, "A'1$0041\\b", "its $0041", "Y-100\n\t(2)\n",
                                              null, null, null])"));
}

TEST_F(LedgerWriter, AnEmptyWriteorderLeavesTheRowFreeForTheNextRegistration)
{
    EnsureLedgerFile(files);
    Register(RuleWriting(u""));
    EXPECT_EQ(DataRows(5)[0], json::parse("[null, null, null, null, null, null, null, null, null, null]"));
    Register(RuleWriting(u"0,1"));
    EXPECT_EQ(DataRows(6), json::parse(R"([[1, "压力表", null, null, null, null, null, null, null, null],
                                          [null, null, null, null, null, null, null, null, null, null]])"));
}

// The empty rule (a link without "://" finds it) would leave its row free for the next scan to write
// over: nothing is saved, and the log does not say that a record was added.
TEST_F(LedgerWriter, AnEmptyRuleAddsNoRecord)
{
    EnsureLedgerFile(files);
    Register(SiteRule{});
    EXPECT_EQ(BytesOf(files.ledgerPath), BytesOf(TEMPLATE));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(lines[0]), "--登记失败：http://cert.example/q?id=7--未能识别的链接");
}

// No page, or a page on which none of the fields the rule writes was found (the site changed its
// layout), writes no row: the log says why, with the fetch's own account when there is one. A
// rule that writes no field, or a page where one of its fields was found, is written.
TEST_F(LedgerWriter, APageWithoutTheFieldsWritesNoRowAndSaysWhy)
{
    struct Case {
        const char* name;
        TextView writeorder;
        TextView page;
        std::optional<FetchFailure> fetchError;
        const char* logLine;  // after the time of day; null: the row is added
    };
    const Case cases[] = {
        {"no page", u"0,1,3", u"", FetchFailure{FetchFailureKind::Refused},
         "--登记失败：http://cert.example/q?id=7--未能获取证书页面：连接被拒绝"},
        {"no page, no reason", u"0,1,3", u"", std::nullopt, "--登记失败：http://cert.example/q?id=7--未能获取证书页面"},
        {"no field found", u"0,1,3", u"<html>moved</html>", std::nullopt,
         "--登记失败：http://cert.example/q?id=7--页面中未找到证书字段"},
        {"no field in a cut page", u"0,2", u"<html>mo", FetchFailure{FetchFailureKind::CutShort, false, 8, 100},
         "--登记失败：http://cert.example/q?id=7--页面中未找到证书字段：页面不完整，收到 8 / 100 字节"},
        {"one field found", u"0,1,3", u"编号：X-9<", std::nullopt, nullptr},
        // Column 1 is how the next free row is found: without it the row would be written over.
        {"column 1 not found", u"1,3", u"编号：X-9<", std::nullopt,
         "--登记失败：http://cert.example/q?id=7--台账第1列将为空：这一行会被下一条记录覆盖，未写入"},
        {"column 1 an empty constant", u"'',3", u"编号：X-9<", std::nullopt,
         "--登记失败：http://cert.example/q?id=7--台账第1列将为空：这一行会被下一条记录覆盖，未写入"},
        {"no field written", u"0,'计量室'", u"<html>moved</html>", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(files.ledgerPath);
        EnsureLedgerFile(files);
        toolkit.ControlOf(window.logBox).text.clear();
        Register(RuleWriting(c.writeorder), c.page, c.fetchError);

        ASSERT_EQ(LogLines().size(), 1u);
        if (c.logLine != nullptr) {
            EXPECT_EQ(AfterTimeOfDay(LogLines()[0]), c.logLine);
            EXPECT_EQ(BytesOf(files.ledgerPath), BytesOf(TEMPLATE));
        } else {
            EXPECT_EQ(AfterTimeOfDay(LogLines()[0]).substr(0, 20), "--添加了记录：");
            EXPECT_EQ(DataRows(5)[0][0], 1);
        }
    }
}

// An answer that is no success and holds none of the fields says its status: a page that is gone
// (404) or a site in trouble (503) is not a changed layout. A success page without them says no
// status. The pages come from a real server over HTTP, as a registration fetches them.
TEST_F(LedgerWriter, APageWithoutTheFieldsNamesAStatusThatIsNoSuccess)
{
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP/1.0 404 Not Found", "--页面中未找到证书字段（HTTP 404）"},
        {"HTTP/1.1 503 Service Unavailable", "--页面中未找到证书字段（HTTP 503）"},
        {"HTTP/1.0 200 OK", "--页面中未找到证书字段"},
    };
    for (const auto& [statusLine, reason] : cases) {
        SCOPED_TRACE(statusLine);
        const std::string body = "<html>certificate withdrawn</html>";
        const LoopbackServer server({SendBytes(std::string(statusLine) +
                                               "\r\nContent-Type: text/html\r\n"
                                               "Content-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body)});
        const Text link = Utf8ToText("http://127.0.0.1:" + std::to_string(server.Port()) + "/q?id=7");
        toolkit.ControlOf(window.logBox).text.clear();
        EnsureLedgerFile(files);
        WriteLedgerRow(window, files, RuleWriting(u"0,1,3"), FetchPageOverHttp(link, NO_NETWORK_SETTINGS), link);

        ASSERT_EQ(LogLines().size(), 1u);
        EXPECT_EQ(AfterTimeOfDay(LogLines()[0]), "--登记失败：" + TextToUtf8(link) + reason);
        EXPECT_EQ(BytesOf(files.ledgerPath), BytesOf(TEMPLATE));
    }
}

// A cell the server refuses (here a column beyond the last one a sheet has) keeps the whole row
// out of the ledger, and the log line carries the server's message.
TEST_F(LedgerWriter, ARowWithACellThatCannotBeWrittenIsNotKept)
{
    EnsureLedgerFile(files);
    const std::string before = BytesOf(files.ledgerPath);
    // Columns 3 to 16384 name a field the page lacks and are left alone; column 16385 gets "x".
    Text writeorder = u"0,1";
    for (int column = 3; column <= 16384; ++column) writeorder += u",9";
    writeorder += u",'x'";
    Register(RuleWriting(writeorder));

    EXPECT_EQ(BytesOf(files.ledgerPath), before);
    ASSERT_EQ(LogLines().size(), 1u);
    const std::string line = AfterTimeOfDay(LogLines()[0]);
    const std::string start = std::string("--登记失败：") + LINK_UTF8 + "--";
    EXPECT_EQ(line.substr(0, start.size()), start);
    EXPECT_GT(line.size(), start.size()) << "the reason is missing";
}

TEST_F(LedgerWriter, AProgramFolderWithQuotesAndEscapesInItsNameWorksLikeAnyOther)
{
    const auto programDir = dir.path / "it's $0041 here";
    std::filesystem::create_directory(programDir);
    UseProgramDir(programDir);
    EnsureLedgerFile(files);
    Register(RuleWriting(u"0,1"));
    EXPECT_EQ(CellsReadByOpenpyxl(scripts, files.ledgerPath, 5, 5, 2), json::parse(R"([[1, "压力表"]])"));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(LogLines()[0]), std::string("--添加了记录：压力表--") + THIRD_FIELD);
}

// A registration that was not saved says so with its link and the reason, and leaves the ledger
// folder as it found it.
TEST_F(LedgerWriter, ALedgerThatCannotBeOpenedIsLoggedAsAFailure)
{
    const struct {
        const char* name;
        std::optional<std::string> ledger;  // none: no ledger at all
        std::string reason;
    } cases[] = {
        {"missing", std::nullopt, "台账文件不存在"},
        {"damaged", "PK\x03\x04 not really a workbook", "台账文件无法读取（已损坏或不是 .xlsx 工作簿）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(files.ledgerPath);
        if (c.ledger) dir.Write("计量器具检定校准台账.xlsx", *c.ledger);
        toolkit.ControlOf(window.logBox).text.clear();
        auto namesAfter = NamesIn(dir.path);
        if (c.ledger) namesAfter.insert(".计量器具检定校准台账.xlsx.lock");  // made by the open; it stays
        const std::string ledgerBefore = BytesOf(files.ledgerPath);

        Register(RuleWriting(u"0,1,3"));

        EXPECT_EQ(NamesIn(dir.path), namesAfter);
        EXPECT_EQ(BytesOf(files.ledgerPath), ledgerBefore);
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(AfterTimeOfDay(lines[0]), std::string("--登记失败：") + LINK_UTF8 + "--" + c.reason);
    }
}

TEST_F(LedgerWriter, WithoutTheSpreadsheetServerTheFailureIsLogged)
{
    EnsureLedgerFile(files);
    const std::string ledgerBefore = BytesOf(files.ledgerPath);
    ASSERT_EQ(RevokeInprocServer(CLSID_SpreadsheetApplication), S_OK);
    Register(RuleWriting(u"0,1,3"));
    ASSERT_EQ(RegisterSpreadsheetServer(), S_OK);

    EXPECT_EQ(BytesOf(files.ledgerPath), ledgerBefore);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(lines[0]), std::string("--登记失败：") + LINK_UTF8 + "--电子表格服务无法启动");
}

TEST_F(LedgerWriter, ALedgerHeldByAnotherWriterIsLoggedAsAFailure)
{
    EnsureLedgerFile(files);
    const std::string ledgerBefore = BytesOf(files.ledgerPath);
    {
        auto holder = Workbook::Open(files.ledgerPath);
        ASSERT_TRUE(holder.Ok());
        Register(RuleWriting(u"0,1,3"));  // waits out the lock
    }
    EXPECT_EQ(BytesOf(files.ledgerPath), ledgerBefore);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(lines[0]), std::string("--登记失败：") + LINK_UTF8 + "--台账正被其他程序占用");
    // Before the wait the window said why it would freeze; the outcome took that line's place.
    EXPECT_EQ(toolkit.ControlOf(window.logBox).paintedTexts, std::vector<Text>{Text(LEDGER_WAIT_LINE)});
}

// A ledger open in another spreadsheet program names who has it open, as its lock file records:
// the time alone when it is today's, with the date otherwise.
TEST_F(LedgerWriter, ALedgerOpenInAnotherProgramNamesWhoHasIt)
{
    EnsureLedgerFile(files);
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    char since[32];
    std::strftime(since, sizeof since, "%d.%m.%Y 09:14", &today);
    dir.Write(".~lock.计量器具检定校准台账.xlsx#",
              std::string("Alice Doe,alice,pc-12,") + since + ",file:///home/alice;");
    Register(RuleWriting(u"0,1,3"));

    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(LogLines()[0]),
              std::string("--登记失败：") + LINK_UTF8 +
                  "--台账正被 LibreOffice 打开（Alice Doe (alice)，pc-12，自 09:14 起）");
}

// Another station, a process of its own, holds the ledger for a moment: the registration says it
// waits, and once the station has saved its row, adds its own below it.
TEST_F(LedgerWriter, AWaitForAnotherStationIsShownAndItsOutcomeReplacesIt)
{
    EnsureLedgerFile(files);
    std::future<ProgramRun> station = StartStation({"append", files.ledgerPath.string(), "1", "station", "1500"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!IsLedgerHeldElsewhere(files) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(IsLedgerHeldElsewhere(files));

    Register(RuleWriting(u"0,1,3"));

    EXPECT_EQ(station.get().out, "saved station-1\n");
    EXPECT_EQ(toolkit.ControlOf(window.logBox).paintedTexts, std::vector<Text>{Text(LEDGER_WAIT_LINE)});
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(LogLines()[0]), std::string("--添加了记录：压力表--") + THIRD_FIELD);
    EXPECT_EQ(CellsReadByOpenpyxl(scripts, files.ledgerPath, 5, 6, 2),
              json::parse(R"([[1, "station-1"], [2, "压力表"]])"));
}

TEST_F(LedgerWriter, ARowThatCannotBeSavedIsNotKept)
{
    EnsureLedgerFile(files);
    const std::string ledgerBefore = BytesOf(files.ledgerPath);
    // A file size limit far below the ledger's size: the save cannot write its temporary file, even
    // as root (EFBIG instead of the signal).
    struct rlimit unlimited;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small = {1024, unlimited.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Register(RuleWriting(u"0,1,3"));
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(BytesOf(files.ledgerPath), ledgerBefore);
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(lines[0]), std::string("--登记失败：") + LINK_UTF8 + "--台账无法保存");

    // The workbook was closed without the row: the next registration gets row 5 and number 1.
    Register(RuleWriting(u"0,1,3"));
    EXPECT_EQ(DataRows(6), json::parse(R"([[1, "压力表", "A'1$0041\\b", null, null, null, null, null, null, null],
                                          [null, null, null, null, null, null, null, null, null, null]])"));
    lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(AfterTimeOfDay(lines[0]), std::string("--添加了记录：压力表--") + THIRD_FIELD);
    EXPECT_EQ(NamesIn(dir.path),
              (std::set<std::string>{"s1.xlsx", "计量器具检定校准台账.xlsx", ".计量器具检定校准台账.xlsx.lock"}));
}

TEST_F(LedgerWriter, TheFreeRowIsTheFirstGapInColumnOne)
{
    EnsureLedgerFile(files);
    SetCellsWithOpenpyxl(scripts, files.ledgerPath, {{"A5", 1}, {"A6", "二"}, {"B7", "no number"}, {"A8", 4}});
    AutomationObject* excel = CreateAutomationObject(SPREADSHEET_SERVER_PROGID, 0, true);
    ASSERT_NE(excel, nullptr);
    // No workbook open: the first read fails, and no row is taken as free.
    FreeRow free = FindFreeRow(excel);
    EXPECT_EQ(free.row, FIRST_DATA_ROW);
    EXPECT_FALSE(free.readable);
    ASSERT_EQ(AutomationCallMethod(excel, u"Workbooks\\Open('" + files.ledgerPath.u16string() + u"')"), S_OK);
    free = FindFreeRow(excel);
    EXPECT_EQ(free.row, 7);
    EXPECT_TRUE(free.readable);
    AutomationRelease(excel);
}

// An error value in column 1 (a formula that failed, "#N/A" typed in) is a used row like any other:
// taken as free, the record in it would be written over.
TEST_F(LedgerWriter, ARowWhoseFirstCellHoldsAnErrorValueIsKept)
{
    EnsureLedgerFile(files);
    SetCellsWithOpenpyxl(scripts, files.ledgerPath, {{"A5", "#N/A"}, {"B5", "precious row 5"}});
    Register(RuleWriting(u"0,1,3"));
    EXPECT_EQ(DataRows(6), json::parse(R"([["#N/A", "precious row 5", null, null, null, null, null, null, null, null],
                                          [2, "压力表", "A'1$0041\\b", null, null, null, null, null, null, null]])"));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(AfterTimeOfDay(lines[0]), std::string("--添加了记录：压力表--") + THIRD_FIELD);
}

TEST(LedgerLogLine, TimeFieldsAndWordsAreExact)
{
    std::tm localTime{};
    localTime.tm_hour = 9, localTime.tm_min = 5, localTime.tm_sec = 7;
    const SiteRule rule = RuleWriting(u"");
    EXPECT_EQ(LogLineOf(localTime, ExtractFields(PAGE, rule)), u"09:05:07--添加了记录：压力表--A'1$0041\\b");

    SiteRule oneField = rule;
    oneField.tagcode = u"名称：####<";
    localTime.tm_hour = 23, localTime.tm_min = 59, localTime.tm_sec = 0;
    EXPECT_EQ(LogLineOf(localTime, ExtractFields(PAGE, oneField)), u"23:59:00--添加了记录：压力表--");
    EXPECT_EQ(LogLineOf(localTime, FieldTable{}), u"23:59:00--添加了记录：--");

    localTime.tm_hour = 0;
    EXPECT_EQ(FailureLogLineOf(localTime, LINK, u"The workbook is gone"),
              u"00:59:00--登记失败：http://cert.example/q?id=7--The workbook is gone");
}

TEST(EscapeCommandText, OnlyDollarsAndQuotesAreEscaped)
{
    const struct {
        TextView text;
        TextView escaped;
    } cases[] = {
        {u"", u""},
        {u"计量 abc\\/\"", u"计量 abc\\/\""},
        {u"'", u"$0027"},
        {u"$", u"$0024"},
        {u"$0027", u"$00240027"},  // an escape in the text is not an escape in the command
        {u"it's $5", u"it$0027s $00245"},
        {u"''$$", u"$0027$0027$0024$0024"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeCommandText(c.text), c.escaped) << TextToUtf8(c.text);
}

}  // namespace
