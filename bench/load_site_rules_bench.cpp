// Loading a config.ini of a thousand site groups, UTF-8 with a byte-order mark.
#include <benchmark/benchmark.h>

#include <string>

#include "rules/site_rules.h"
#include "tests/support/temp_dir.h"

namespace {

void BM_LoadSiteRules(benchmark::State& state)
{
    std::string config = "\xEF\xBB\xBF; generated\n";
    for (int group = 0; group < state.range(0); ++group) {
        config += "[jl" + std::to_string(group) +
                  ".example.gov.cn]\n"
                  "gethtml=http\nreplace=nocase\n"
                  "tagcode=器具名称</td>*<td>####</td>$$型号规格</td>*<td>####</td>$$出厂编号</td>*<td>####</td>\n"
                  "writeorder=0,1,2,3,'计量室'\n\n";
    }
    TempDir dir;
    const auto path = dir.Write("config.ini", config);
    for (auto _ : state) {
        SiteRuleTable table;
        LoadSiteRules(table, path);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * config.size()));
}

BENCHMARK(BM_LoadSiteRules)->ArgName("groups")->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
