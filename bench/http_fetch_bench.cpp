// One page of 100 KB with a Content-Length, fetched from a loopback server per iteration.
#include <string>

#include <benchmark/benchmark.h>

#include "fetch/http.h"
#include "tests/support/loopback_server.h"

namespace {

constexpr std::size_t PAGE_BYTES = 100 * 1024;

std::string PageResponse()
{
    std::string body;
    while (body.size() < PAGE_BYTES) body += "<tr><td>\xE8\xAF\x81\xE4\xB9\xA6</td><td>2024-05-01</td></tr>\r\n";
    body.resize(PAGE_BYTES);
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void FetchPageOf100Kb(benchmark::State& state)
{
    LoopbackServer server({SendBytes(PageResponse())});
    const std::string link = "http://127.0.0.1:" + std::to_string(server.Port()) + "/cert";
    const Text url(link.begin(), link.end());
    const auto chunkSize = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        const Text page =
            FetchPageByHttp(url, METHOD_GET, u"", u"", HTTP_IDLE_TIMEOUT_MS, chunkSize, HTTP_USER_AGENT, {});
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PAGE_BYTES));
}
BENCHMARK(FetchPageOf100Kb)->Arg(HTTP_CHUNK_SIZE)->Arg(16 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
