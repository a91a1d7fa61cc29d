// One page of 100 KB with a Content-Length, fetched from a loopback server per iteration, over
// plain HTTP and over verified TLS (a root made at start, trusted through the cafile), so the cost
// of TLS shows beside the plain fetch.
#include <string>

#include <benchmark/benchmark.h>

#include "fetch/http.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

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

void Fetch(benchmark::State& state, const LoopbackServer& server, const char* scheme, const NetworkSettings& network)
{
    const std::string link = std::string(scheme) + "://localhost:" + std::to_string(server.Port()) + "/cert";
    const Text url(link.begin(), link.end());
    const auto chunkSize = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        const FetchedPage page = FetchHttpPage(url, METHOD_GET, u"", u"", HTTP_IDLE_TIMEOUT_MS, chunkSize,
                                               HTTP_USER_AGENT, {}, DEFAULT_HTTP_WAIT_LIMITS, network);
        if (page.fetchError) state.SkipWithError(TextToUtf8(FetchFailureInEnglish(*page.fetchError)).c_str());
        benchmark::DoNotOptimize(page.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PAGE_BYTES));
}

void FetchPageOf100Kb(benchmark::State& state)
{
    LoopbackServer server({SendBytes(PageResponse())});
    Fetch(state, server, "http", {});
}
BENCHMARK(FetchPageOf100Kb)->Arg(HTTP_CHUNK_SIZE)->Arg(16 * 1024)->Unit(benchmark::kMicrosecond);

void FetchPageOf100KbOverTls(benchmark::State& state)
{
    const TestCertificateAuthority authority;
    const TempDir dir;
    NetworkSettings network;
    network.trust.cafile = dir.Write("root.pem", authority.RootPem()).string();
    LoopbackServer server({SendBytes(PageResponse())}, {.tls = authority.Issue({"localhost"})});
    Fetch(state, server, "https", network);
}
BENCHMARK(FetchPageOf100KbOverTls)->Arg(HTTP_CHUNK_SIZE)->Arg(16 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
