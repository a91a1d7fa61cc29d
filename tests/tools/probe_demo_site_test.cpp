// certledger-probe with the default config.ini on the demo site's pages: the fields must be the
// texts a person reads in each page's table, found by rules that raise no warning.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/demo_site_process.h"
#include "tests/support/run_program.h"

namespace {

const std::string PROBE = CERTLEDGER_BIN_DIR "/certledger-probe";

struct DemoPage {
    const char* address;
    const char* target;
    const char* fetch;
    std::vector<std::string> fields;  // 器具名称, 型号规格, 出厂编号, 证书编号, 检定日期, 有效期至, 检定单位, 结论
};

TEST(ProbeOnDemoSite, CutsTheFieldsAPersonReads)
{
    DemoSiteProcess site;
    ASSERT_NE(site.Port(), 0);
    const DemoPage pages[] = {
        {"127.0.0.1",
         "/cert/verify?no=JD2026-0413",
         "http",
         {"数字压力计", "YBS-WB (0~2.5)MPa", "20230817-052", "JD2026-0413", "2026年04月13日", "2027年04月12日",
          "东川市计量检定测试所", "合格"}},
        {"127.0.0.2",
         "/zs/query.aspx?zsbh=JJL26-00871",
         "http",
         {"电子天平", "DTP-220A (0~220)g", "DT22A1907135", "JJL26-00871", "2026-03-27", "2027-03-26",
          "西岭省计量测试研究院", "合格"}},
#ifdef CERTLEDGER_PROBE_HAS_BROWSER
        // Filled in by the page's script: only the browser sees these values.
        {"127.0.0.3",
         "/m/cert.html?id=JL-DC-2026-01587",
         "web",
         {"数字多用表", "DMM-6150 6位半", "6150A2309K021", "JL-DC-2026-01587", "2026-02-09", "2027-02-08",
          "南湖市计量检定测试院", "合格"}},
#endif
    };
    for (const DemoPage& page : pages) {
        const std::string link = site.Link(page.address, page.target);
        SCOPED_TRACE(link);
        const ProgramRun run = RunProgram({PROBE, "--json", link});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["recognised"], true);
        EXPECT_EQ(report["fetch"], page.fetch);
        EXPECT_TRUE(report["fetchError"].is_null()) << report["fetchError"];
        if (std::string(page.fetch) == "http") {
            EXPECT_TRUE(report["page"].get<std::string>().starts_with("HTTP/1.0 200 OK\n"));
        }

        std::vector<std::string> fields = report["fields"];
        ASSERT_GE(fields.size(), page.fields.size() + 1);
        EXPECT_EQ(fields[0], "");
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.begin() + 1 + page.fields.size()), page.fields);

        // The rules shipped as examples are read as written, and each marker is where it should be.
        EXPECT_EQ(report["ruleFile"]["warnings"], nlohmann::json::array());
        for (const auto& markers : report["markers"]["fields"]) {
            EXPECT_TRUE(markers["problem"].is_null()) << markers;
        }
        if (std::string(page.fetch) == "web") {
            EXPECT_EQ(report["markers"]["limits"]["ready"], true);
        }

        const auto& row = report["row"];
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row[0]["kind"], "sequence");
        EXPECT_EQ(row[1]["text"], page.fields[0]);
    }
}

}  // namespace
