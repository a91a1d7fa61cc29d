// Field extraction over certificate-sized and oversized pages, ten fields spread evenly over the
// page. "bytes_per_second" counts the page text each search walks through (UTF-16, two bytes a
// unit), summed over the fields' start and end searches.
#include <benchmark/benchmark.h>

#include <string>

#include "pipeline/field_extraction.h"

namespace {

constexpr int FIELD_COUNT = 10;

struct BenchPage {
    Text page;
    SiteRule rule;
    std::size_t scannedUnits = 0;
};

BenchPage MakePage(std::size_t bytes, bool caseBlind)
{
    const Text filler = u"<tr class=\"row\"><td>计量器具</td><td>Pressure gauge 0-1.6 MPa</td></tr>\n";
    const std::size_t units = bytes / 2;
    BenchPage bench;
    for (int field = 1; field <= FIELD_COUNT; ++field) {
        while (bench.page.size() < units * field / (FIELD_COUNT + 1)) bench.page += filler;
        const std::u16string start = u"<TD id=\"F" + Text(1, char16_t(u'0' + field - 1)) + u"\">";
        if (field > 1) bench.rule.tagcode += u"$$";
        bench.rule.tagcode += (caseBlind ? LowerText(start) : start) + u"####</TD>";
        bench.page += start + u"Value " + Text(1, char16_t(u'A' + field)) + u"</TD>\n";
        bench.scannedUnits += bench.page.size();  // the start search walks to here, the end search a little beyond
    }
    while (bench.page.size() < units) bench.page += filler;
    if (caseBlind) {
        bench.rule.replace = u"nocase";
        bench.scannedUnits += bench.page.size();  // the one lowering pass
    }
    return bench;
}

void BM_ExtractFields(benchmark::State& state)
{
    const BenchPage bench = MakePage(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        FieldTable table = ExtractFields(bench.page, bench.rule);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench.scannedUnits * 2));
    state.SetLabel(state.range(1) ? "letter-case-blind" : "exact");
}

BENCHMARK(BM_ExtractFields)
    ->ArgNames({"page_bytes", "nocase"})
    ->Args({100 * 1024, 0})
    ->Args({1024 * 1024, 0})
    ->Args({100 * 1024, 1})
    ->Args({1024 * 1024, 1});

}  // namespace
