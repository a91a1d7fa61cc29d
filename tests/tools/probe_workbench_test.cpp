// certledger-probe as the workbench for writing a rule: where each marker was found in the page,
// what limit1 and limit2 cut, what in the rule file is read otherwise than meant, and the exit
// code a script can test. The pages come from a loopback site, as a fetch would give them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string PROBE = CERTLEDGER_BIN_DIR "/certledger-probe";
const std::string BOM = "\xEF\xBB\xBF";

// As a fetch gives it, the page's line 1 is the status line; the body starts at line 5.
const std::string BODY =
    "<html><body>\r\n"                                   // 5
    "<div id=\"result\"><table>\r\n"                     // 6
    "<tr><td>器具名称</td><td>数字压力计</td></tr>\r\n"  // 7
    "<tr><td>出厂编号</td>\r\n"                          // 8
    "  <td>SN-0042</td></tr>\r\n"                        // 9
    "</table></div>\r\n"                                 // 10
    "<div id=\"result\"> </div>\r\n"                     // 11
    "</body></html>\r\n";                                // 12

nlohmann::json Place(std::size_t line, std::size_t column)
{
    return {{"line", line}, {"column", column}};
}

struct ProbeWorkbench : ::testing::Test {
    // The probe's exit code and its JSON report (null when it printed none).
    std::pair<int, nlohmann::json> Probe(const std::string& config, const std::string& link)
    {
        const ProgramRun run =
            RunProgram({PROBE, "--config", dir.Write("config.ini", config).string(), "--json", link});
        EXPECT_TRUE(run.err.empty()) << run.err;
        return {run.exitCode, run.out.empty() ? nlohmann::json() : nlohmann::json::parse(run.out)};
    }
    std::string Link(const std::string& host = "127.0.0.1") const
    {
        return "http://" + host + ":" + std::to_string(site.Port()) + "/cert?no=1";
    }

    LoopbackServer site{{SendBytes(HttpAnswer("200 OK", "Content-Type: text/html; charset=utf-8\r\n", BODY))}};
    TempDir dir;
};

TEST_F(ProbeWorkbench, SaysWhereEachFieldsMarkersWereFound)
{
    struct Case {
        std::string item;
        nlohmann::json start;
        nlohmann::json end;
        nlohmann::json problem;
    };
    const Case cases[] = {
        {"器具名称</td><td>####</td>", Place(7, 9), Place(7, 27), nullptr},
        {"出厂编号</td>*  <td>####</td>", Place(8, 9), Place(9, 14), nullptr},  // across a line break
        {"Content-Length: ####*", Place(3, 1), Place(3, 20), nullptr},          // the header lines count
        {"证书编号</td><td>####</td>", nullptr, nullptr, "start marker not in the page"},
        {"器具名称</td><td>####</th>", Place(7, 9), nullptr, "end marker not found after the start marker"},
        {"器具名称", Place(7, 9), nullptr, "the item has no \"####\" and so no end marker"},
        {"", nullptr, nullptr, "the item has no start marker"},
    };
    std::string tagcode;
    for (const Case& c : cases) tagcode += (tagcode.empty() ? "" : "$$") + c.item;
    const auto [exitCode, report] = Probe(BOM + "[127.0.0.1]\ntagcode=" + tagcode + "\n", Link());
    EXPECT_EQ(exitCode, 0);
    const auto& fields = report["markers"]["fields"];
    ASSERT_EQ(fields.size(), std::size(cases));
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].item);
        EXPECT_EQ(fields[n]["field"], n + 1);
        EXPECT_EQ(fields[n]["start"], cases[n].start);
        EXPECT_EQ(fields[n]["end"], cases[n].end);
        EXPECT_EQ(fields[n]["problem"], cases[n].problem);
    }
    EXPECT_EQ(report["fields"][2], "SN-0042");
}

TEST_F(ProbeWorkbench, SaysWhatLimit1AndLimit2Cut)
{
    struct Case {
        std::string limit1;
        std::string limit2;
        nlohmann::json expected;  // markers.limits
    };
    const Case cases[] = {
        {"<div id=\"result\">",
         "</div>",
         {{"used", false},
          {"limit1", Place(6, 1)},
          {"limit1Again", Place(11, 1)},
          {"limit2", Place(10, 9)},
          {"cut", {{"from", Place(6, 18)}, {"to", Place(10, 9)}, {"characters", 95}}},
          {"ready", true}}},
        // The stretch runs up to limit1's next occurrence, which holds only a space.
        {"</table></div>",
         "<div",
         {{"used", false},
          {"limit1", Place(10, 1)},
          {"limit1Again", nullptr},
          {"limit2", Place(11, 1)},
          {"cut", {{"from", Place(10, 15)}, {"to", Place(11, 1)}, {"characters", 1}}},
          {"ready", false}}},
        {"<div id=\"none\">",
         "</div>",
         {{"used", false},
          {"limit1", nullptr},
          {"limit1Again", nullptr},
          {"limit2", nullptr},
          {"cut", {{"from", Place(1, 1)}, {"to", Place(1, 1)}, {"characters", 0}}},
          {"ready", false}}},
        {"",
         "</html>",
         {{"used", false},
          {"limit1", nullptr},
          {"limit1Again", nullptr},
          {"limit2", Place(12, 8)},
          {"cut", {{"from", Place(1, 1)}, {"to", Place(12, 8)}, {"characters", 240}}},
          {"ready", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit1 + " | " + c.limit2);
        const auto [exitCode, report] = Probe(
            BOM + "[127.0.0.1]\nlimit1=" + c.limit1 + "\nlimit2=" + c.limit2 + "\ntagcode=<td>####</td>\n", Link());
        EXPECT_EQ(report["markers"]["limits"], c.expected);
    }

    // A rule that fetches with the browser waits for them: tried on a saved page.
    const std::string page = dir.Write("page.html", BODY).string();
    const ProgramRun web = RunProgram(
        {PROBE, "--config", dir.Write("web.ini", BOM + "[127.0.0.1]\ngethtml=web\nlimit1=<table>\n").string(), "--page",
         page, "--json", Link()});
    const auto limits = nlohmann::json::parse(web.out)["markers"]["limits"];
    EXPECT_EQ(limits["used"], true);
    EXPECT_EQ(limits["limit1"], Place(2, 18));
}

TEST_F(ProbeWorkbench, ListingNumbersThePageAndPutsMarkersUnderEachField)
{
    const std::string config = dir.Write("config.ini", BOM +
                                                           "[127.0.0.1]\nlimit1=<table>\nlimit2=</tr>\n"
                                                           "tagcode=出厂编号</td>*  <td>####</td>$$证书编号####<\n")
                                   .string();
    const ProgramRun run = RunProgram({PROBE, "--config", config, Link()});
    for (const std::string expected : {
             "\n  1: \"SN-0042\"   [between \"出厂编号</td>\\n  <td>\" and \"</td>\"]\n"
             "     start marker at line 8, column 9; end marker at line 9, column 14\n"
             "  2: \"\"   [between \"证书编号\" and \"<\"]\n"
             "     start marker not in the page\n",
             "\n  limit1 \"<table>\" at line 6, column 18; not again: the stretch runs to the end of the page\n"
             "  limit2 \"</tr>\" at line 7, column 32\n",
             "\npage:\n     1| HTTP/1.0 200 OK\n",
             "\n     8| <tr><td>出厂编号</td>\n     9|   <td>SN-0042</td></tr>\n",
         })
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n---\n" << run.out;

    // The warning box's line break is a line break here too.
    const ProgramRun unknown = RunProgram({PROBE, "--config", config, Link("localhost")});
    const std::string warning = "\nwarning:     未能识别的链接:\n             " + Link("localhost") + "\n";
    EXPECT_NE(unknown.out.find(warning), std::string::npos) << unknown.out;
    EXPECT_EQ(unknown.out.find("\\r\\n"), std::string::npos) << unknown.out;
}

TEST_F(ProbeWorkbench, WarnsAboutWhatTheRuleFileDoesNotSayAsMeant)
{
    const std::string rule = "tagcode=器具名称</td><td>####</td>\n";
    struct Case {
        std::string name;
        std::string config;
        nlohmann::json warnings;  // line and the text's beginning of each, in the file's order
    };
    const Case cases[] = {
        {"a clean file", BOM + "; rules\n[127.0.0.1]\n" + rule + "[jl.example.cn]\n" + rule, nlohmann::json::array()},
        {"no byte-order mark",
         "[127.0.0.1]\n" + rule,
         {{nullptr, "no UTF-8 byte-order mark: the file is read as ANSI (code page 936, GBK)"}}},
        {"a key in the wrong case",
         BOM + "[127.0.0.1]\r\nreplace=nocase\r\nTagCode=器具名称</td><td>####</td>\r\n",
         {{3, "key \"TagCode\" is ignored: key names are lower case (tagcode)"}}},
        {"keys that set nothing",
         BOM + "tagcode=x\n[127.0.0.1]\n" + rule + "tag code=x\n",
         {{1, "key \"tagcode\" stands before the first [group] and is ignored"},
          {4, "key \"tag code\" is no rule key and is ignored"}}},
        {"group names no link has",
         BOM + "[127.0.0.1:8047]\n" + rule + "[jl.example.cn/zs]\n[JL.Example.cn]\n[ 127.0.0.1]\n",
         {{1, "group [127.0.0.1:8047] can never match a link: it holds a port (\":\"), but a site key is"},
          {3, "group [jl.example.cn/zs] can never match a link: it holds a \"/\", but"},
          {4, "group [JL.Example.cn] can never match a link: it holds capitals, but"},
          {5, "group [ 127.0.0.1] can never match a link: it holds a space, but"}}},
        {"a group given twice",
         BOM + "[127.0.0.1]\n" + rule + "\n[jl.example.cn]\n[127.0.0.1]\nwriteorder=0,1\n",
         {{5, "group [127.0.0.1] is given again (first at line 1): its keys overwrite those given there"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [exitCode, report] = Probe(c.config, Link());
        const auto& warnings = report["ruleFile"]["warnings"];
        ASSERT_EQ(warnings.size(), c.warnings.size()) << warnings.dump(1);
        for (std::size_t n = 0; n < warnings.size(); ++n) {
            EXPECT_EQ(warnings[n]["line"], c.warnings[n][0]);
            EXPECT_TRUE(warnings[n]["text"].get<std::string>().starts_with(c.warnings[n][1].get<std::string>()))
                << warnings[n]["text"];
        }
    }

    // Read as GBK, the UTF-8 marker is other characters and is not found; say so at the field too.
    const auto [exitCode, report] = Probe("[127.0.0.1]\n" + rule, Link());
    EXPECT_EQ(report["markers"]["fields"][0]["problem"], "start marker not in the page");
    EXPECT_EQ(exitCode, 1);

    const ProgramRun missing = RunProgram({PROBE, "--config", (dir.path / "missing.ini").string(), "--json", Link()});
    EXPECT_EQ(nlohmann::json::parse(missing.out)["ruleFile"]["warnings"],
              nlohmann::json::parse(R"([{"line": null, "text": "the rule file cannot be read: no site has a rule"}])"));
}

TEST_F(ProbeWorkbench, ExitsWithZeroOnlyForARecognisedSiteWithAFieldFound)
{
    LoopbackServer resets({ResetConnection()});
    const std::string resetLink = "http://127.0.0.1:" + std::to_string(resets.Port()) + "/cert";
    struct Case {
        std::string name;
        std::string tagcode;
        std::string link;
        int exitCode;
    };
    const Case cases[] = {
        {"a field found", "absent####x$$<td>####</td>", Link(), 0},
        {"a field found empty", "</td><td>####数字压力计", Link(), 0},
        {"no field found", "absent####x$$<td>####</th>", Link(), 1},
        {"an unrecognised site", "<td>####</td>", Link("localhost"), 1},
        {"no page", "<td>####</td>", resetLink, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [exitCode, report] = Probe(BOM + "[127.0.0.1]\ntagcode=" + c.tagcode + "\n", c.link);
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_TRUE(report.is_object());  // the report is printed whatever the outcome
    }
}

}  // namespace
