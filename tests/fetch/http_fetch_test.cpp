#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/fetch.h"
#include "fetch/http_internal.h"
#include "tests/support/loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t IDLE_MS = 200;
constexpr std::int32_t STALL_MS = 300;
constexpr HttpWaitLimits TEST_LIMITS{2000, STALL_MS, HTTP_HEADER_LIMIT, HTTP_BODY_LIMIT};

Text Wide(std::string_view ascii)
{
    return Text(ascii.begin(), ascii.end());
}

Text LinkTo(const LoopbackServer& server, std::string_view path = "")
{
    return Wide("http://127.0.0.1:" + std::to_string(server.Port()) + "/") + Wide(path);
}

struct Fetched {
    Text page;
    Clock::duration elapsed;
};

Fetched Fetch(const LoopbackServer& server, const HttpWaitLimits& limits = TEST_LIMITS,
              const ProgressCallback& progress = {})
{
    const Clock::time_point start = Clock::now();
    Text page = FetchPageByHttp(LinkTo(server), METHOD_GET, u"", u"", IDLE_MS, HTTP_CHUNK_SIZE, HTTP_USER_AGENT,
                                progress, limits);
    return {std::move(page), Clock::now() - start};
}

TEST(FetchPageByHttp, SendsTheRequestBytesOfGetAndPost)
{
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    const std::string host = "127.0.0.1";
    const std::string port = std::to_string(server.Port());

    FetchPageByHttp(Wide("HTTP://" + host + ":" + port + "/cert?id=1#f"), METHOD_GET, u"", u"", IDLE_MS,
                    HTTP_CHUNK_SIZE, HTTP_USER_AGENT, {}, TEST_LIMITS);
    EXPECT_EQ(server.Request(0),
              "GET /cert?id=1#f HTTP/1.0\r\nHost: 127.0.0.1\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n"
              "Connection: close\r\n\r\n");

    FetchPageByHttp(Wide(host + ":" + port), METHOD_POST, u"a b=\u00E9&c", u"http://ref/", IDLE_MS, HTTP_CHUNK_SIZE,
                    u"ua", {}, TEST_LIMITS);
    EXPECT_EQ(server.Request(1),
              "POST / HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: ua\r\nReferer: http://ref/\r\n"
              "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 12\r\n\r\na+b=%C3%A9&c");
}

TEST(FetchPageByHttp, ReturnsHeaderLinesAndTheDecodedBody)
{
    LoopbackServer server(
        {SendBytes("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\n\r\n"
                   "<p>\xC3\xA9\r\nline</p>")});
    EXPECT_EQ(Fetch(server).page,
              u"HTTP/1.0 200 OK\nContent-Type: text/html; charset=utf-8\nContent-Length: 12\n\n"
              u"<p>\u00E9\nline</p>");
}

TEST(FetchPageByHttp, ReturnsErrorPagesAndRedirectsWithoutALocationLikeAnyOther)
{
    for (const std::string head : {"HTTP/1.0 404 Not Found\r\nLocation: /elsewhere", "HTTP/1.1 301 Moved Permanently",
                                   "HTTP/1.1 304 Not Modified\r\nLocation: /elsewhere"}) {
        LoopbackServer server({SendBytes(head + "\r\nContent-Length: 4\r\n\r\ngone")});
        std::string lines = head + "\nContent-Length: 4\n\ngone";
        std::erase(lines, '\r');
        EXPECT_EQ(Fetch(server).page, Wide(lines));
    }
}

TEST(FetchPageByHttp, KeepsBytesBeyondContentLengthThatCameInTheSameChunk)
{
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789abcde")});
    EXPECT_EQ(Fetch(server).page, u"HTTP/1.0 200 OK\nContent-Length: 10\n\n0123456789abcde");
}

TEST(FetchPageByHttp, StopsAtContentLengthInAnyLetterCase)
{
    // The rest comes long after the stall time: a reader that ignored the length would wait for it
    // and say it stalled, or take it.
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\nCONTENT-LENGTH: 4\r\n\r\n0123"), PauseFor(5 * STALL_MS),
                           SendBytes("4567"), HoldOpen()});
    const Clock::time_point start = Clock::now();
    const FetchedPage fetched =
        FetchHttpPage(LinkTo(server), METHOD_GET, u"", u"", IDLE_MS, HTTP_CHUNK_SIZE, HTTP_USER_AGENT, {}, TEST_LIMITS);
    EXPECT_EQ(fetched.text, u"HTTP/1.0 200 OK\nCONTENT-LENGTH: 4\n\n0123");
    EXPECT_EQ(fetched.fetchError, std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3 * STALL_MS));
}

TEST(FetchPageByHttp, ReadsUntilClosedAndAnIdleTimeMoreWithoutAUsableLength)
{
    for (const std::string header : {"", "Content-Length: 0\r\n", "Content-Length: -5\r\n", "Content-Length: many\r\n",
                                     "Content-Length : 3\r\n"}) {
        LoopbackServer server(
            {SendBytes("HTTP/1.0 200 OK\r\n" + header + "\r\n0123"), PauseFor(100), SendBytes("4567")});
        const Fetched fetched = Fetch(server);
        std::string headerLines = header;
        if (!headerLines.empty()) headerLines.replace(headerLines.size() - 2, 2, "\n");
        EXPECT_EQ(fetched.page, Wide("HTTP/1.0 200 OK\n" + headerLines + "\n01234567")) << header;
        EXPECT_GE(fetched.elapsed, std::chrono::milliseconds(IDLE_MS)) << header;
    }
}

TEST(FetchPageByHttp, EndsTheHeaderBlockAtALineOfOneCharacter)
{
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\n  x  \r\nContent-Length: 2\r\n\r\nab")});
    // The Content-Length line already belongs to the body, so the body is read until closed.
    EXPECT_EQ(Fetch(server).page, u"HTTP/1.0 200 OK\n  x  \nContent-Length: 2\n\nab");
}

TEST(FetchPageByHttp, SignExtendsHeaderBytesAndLeavesOutZeroBytes)
{
    using namespace std::string_literals;
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\nX-Name: \xE4\0b\x7F\r\nContent-Length: 1\r\n\r\nz"s)});
    EXPECT_EQ(Fetch(server).page, u"HTTP/1.0 200 OK\nX-Name: \uFFE4b\x7F\nContent-Length: 1\n\nz");
}

TEST(FetchPageByHttp, DecodesByTheHeaderElseByThePage)
{
    struct Case {
        std::string response;
        TextView body;
    };
    for (const Case& c : std::vector<Case>{
             {"Content-Type: text/html; charset=gbk\r\nContent-Type: text/html; charset=utf-8\r\n"
              "\r\n\xD6\xD0",
              u"\u4E2D"},
             {"Content-Type: text/html\r\n\r\n<meta charset=\"utf-8\">\xE4\xB8\xAD", u"<meta charset=\"utf-8\">\u4E2D"},
             {"\r\n<meta charset=gb2312>\xD6\xD0", u"<meta charset=gb2312>\u4E2D"},
         }) {
        LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\n" + c.response)});
        const Text page = Fetch(server).page;
        EXPECT_TRUE(page.ends_with(c.body)) << c.response;
    }
}

TEST(FetchPageByHttp, ReportsProgressAsBodyBytesArrive)
{
    struct Case {
        std::string lengthHeader;
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
    };
    for (const Case& c : std::vector<Case>{
             {"Content-Length: 6\r\n", {{0, 6}, {3, 6}, {6, 6}}},
             {"", {{0, 0}, {3, 3}, {6, 6}}},
         }) {
        LoopbackServer server(
            {SendBytes("HTTP/1.0 200 OK\r\n" + c.lengthHeader + "\r\nabc"), PauseFor(100), SendBytes("def")});
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        Fetch(server, TEST_LIMITS,
              [&](std::int32_t received, std::int32_t expected) { calls.emplace_back(received, expected); });
        EXPECT_EQ(calls, c.calls) << c.lengthHeader;
    }
}

TEST(FetchPageByHttp, CollectsABodyThatDripsSlowly)
{
    std::vector<ServerStep> script{SendBytes("HTTP/1.0 200 OK\r\nContent-")};
    script.push_back(PauseFor(50));
    script.push_back(SendBytes("Length: 10\r\n\r\n"));
    for (char digit = '0'; digit <= '9'; ++digit) {
        script.push_back(PauseFor(30));
        script.push_back(SendBytes(std::string(1, digit)));
    }
    LoopbackServer server(script);
    EXPECT_EQ(Fetch(server).page, u"HTTP/1.0 200 OK\nContent-Length: 10\n\n0123456789");
}

TEST(FetchPageByHttp, SendsNothingForAnUnknownMethod)
{
    LoopbackServer server({HoldOpen()});
    EXPECT_EQ(FetchPageByHttp(LinkTo(server), 2, u"x", u"", IDLE_MS, HTTP_CHUNK_SIZE, u"ua", {}, TEST_LIMITS), u"");
    EXPECT_EQ(server.Request(), "");
}

TEST(ReceiveLine, EndsAtLineFeedCloseOrBudget)
{
    LoopbackServer server({SendBytes("ab\rc\n"), SendBytes("defg"), PauseFor(100)});
    TcpConnection connection = OpenTcpConnection(u"127.0.0.1", server.Port(), 2000);
    connection.Send("GET / HTTP/1.0\r\n\r\n");
    const FetchClock clock(TEST_LIMITS);
    std::size_t budget = 100;
    LineEnd end;
    EXPECT_EQ(ReceiveLine(connection, clock, budget, &end), u"abc");
    EXPECT_EQ(end, LineEnd::LineFeed);
    EXPECT_EQ(budget, 95u);
    budget = 2;
    EXPECT_EQ(ReceiveLine(connection, clock, budget, &end), u"de");
    EXPECT_EQ(end, LineEnd::LimitReached);
    budget = 100;
    EXPECT_EQ(ReceiveLine(connection, clock, budget, &end), u"fg");
    EXPECT_EQ(end, LineEnd::PeerClosed);
}

}  // namespace
