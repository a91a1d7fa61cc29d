#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string PROBE = CERTLEDGER_BIN_DIR "/certledger-probe";

// A certificate page saved in code page 936, declaring its charset only in the page.
const std::string GBK_PAGE =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head>\r\n"
    "<body><table>\r\n"
    "<tr><td>\xC6\xF7\xBE\xDF\xC3\xFB\xB3\xC6</td><td>Digital Manometer</td></tr>\r\n"  // 器具名称
    "<tr><td>\xB3\xF6\xB3\xA7\xB1\xE0\xBA\xC5</td>\r\n<td>SN-0042</td></tr>\r\n"        // 出厂编号
    "</table></body></html>\r\n";

const std::string CONFIG =
    "\xEF\xBB\xBF[jl.example.cn]\n"
    "replace=nocase\n"
    "tagcode=器具名称</TD><TD>####</td>$$出厂编号</td>*<td>####</td>$$absent####x\n"
    "writeorder=0,1,'计量室',2,3,5, 0\n";

nlohmann::json ProbeJson(const TempDir& dir, const std::string& link, int exitCode = 0)
{
    const ProgramRun run = RunProgram({PROBE, "--config", (dir.path / "config.ini").string(), "--page",
                                       (dir.path / "page.html").string(), "--json", link});
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    return nlohmann::json::parse(run.out);
}

struct ProbeFixture : ::testing::Test {
    ProbeFixture()
    {
        dir.Write("config.ini", CONFIG);
        dir.Write("page.html", GBK_PAGE);
    }
    TempDir dir;
};

TEST_F(ProbeFixture, ShowsFieldsAndRowOfASavedPage)
{
    const auto report = ProbeJson(dir, "http://JL.example.cn/cert?no=1");
    EXPECT_EQ(report["link"], "http://JL.example.cn/cert?no=1");
    EXPECT_EQ(report["siteKey"], "jl.example.cn");
    EXPECT_EQ(report["recognised"], true);
    EXPECT_TRUE(report["warning"].is_null());
    EXPECT_EQ(report["fetch"], "file");
    EXPECT_TRUE(report["fetchError"].is_null());
    EXPECT_EQ(report["rule"]["name"], "jl.example.cn");
    EXPECT_EQ(report["rule"]["replace"], "nocase");
    EXPECT_EQ(report["rule"]["gethtml"], "");
    EXPECT_NE(report["page"].get<std::string>().find("</td>\n<td>SN-0042</td></tr>\n"), std::string::npos);
    EXPECT_EQ(report["page"].get<std::string>().find('\r'), std::string::npos);
    EXPECT_EQ(report["fields"], nlohmann::json::parse(R"(["", "Digital Manometer", "SN-0042", ""])"));
    EXPECT_EQ(report["row"], nlohmann::json::parse(R"([
        {"column": 1, "kind": "sequence"},
        {"column": 2, "kind": "field", "field": 1, "text": "Digital Manometer"},
        {"column": 3, "kind": "constant", "text": "计量室"},
        {"column": 4, "kind": "field", "field": 2, "text": "SN-0042"},
        {"column": 5, "kind": "field", "field": 3, "text": ""},
        {"column": 6, "kind": "untouched", "field": 5},
        {"column": 7, "kind": "field", "field": 0, "text": ""}
    ])"));
}

TEST_F(ProbeFixture, ReportsAnUnrecognisedSiteWithTheWarningText)
{
    const auto report = ProbeJson(dir, "http://other.example.cn/x", 1);
    EXPECT_EQ(report["recognised"], false);
    EXPECT_EQ(report["warning"], "未能识别的链接:\r\nhttp://other.example.cn/x");
    EXPECT_EQ(report["rule"]["name"], "");
    EXPECT_EQ(report["fields"], nlohmann::json::parse(R"(["", ""])"));
}

TEST_F(ProbeFixture, ListingShowsTheSameReport)
{
    const ProgramRun run = RunProgram({PROBE, "--config", (dir.path / "config.ini").string(), "--page",
                                       (dir.path / "page.html").string(), "http://jl.example.cn/"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* expected : {"recognised:  yes", "1: \"Digital Manometer\"", "column 6: untouched",
                                 "column 3: constant \"计量室\"", "<td>SN-0042</td>"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST_F(ProbeFixture, SaysHowTheFetchEnded)
{
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n<td>0123</td>")});
    const std::string link = "http://127.0.0.1:" + std::to_string(server.Port()) + "/cert";
    const std::string config = (dir.path / "config.ini").string();

    // No field is found in what came: exit code 1.
    const ProgramRun json = RunProgram({PROBE, "--config", config, "--json", link});
    ASSERT_EQ(json.exitCode, 1) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["fetch"], "http");
    EXPECT_EQ(report["fetchError"], "cut short: 13 of 100 bytes");
    EXPECT_EQ(report["page"], "HTTP/1.0 200 OK\nContent-Length: 100\n\n<td>0123</td>");

    const ProgramRun listing = RunProgram({PROBE, "--config", config, link});
    ASSERT_EQ(listing.exitCode, 1) << listing.err;
    EXPECT_NE(listing.out.find("\nfetchError:  cut short: 13 of 100 bytes\n"), std::string::npos) << listing.out;
}

TEST_F(ProbeFixture, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {PROBE},
        {PROBE, "--json"},
        {PROBE, "--frobnicate", "http://a/"},
        {PROBE, "http://a/", "--config"},
        {PROBE, "http://a/", "http://b/"},
        {PROBE, "--page", (dir.path / "missing.html").string(), "http://a/"},
    };
    for (const auto& arguments : cases) {
        const ProgramRun run = RunProgram(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.back();
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find("usage: certledger-probe"), std::string::npos);
    }
}

}  // namespace
