// How an HTTP fetch ends against peers that misbehave, and what it says about it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/http.h"
#include "tests/support/loopback_server.h"

namespace {

constexpr std::int32_t IDLE_MS = 200;
constexpr std::int32_t STALL_MS = 300;
constexpr HttpWaitLimits TEST_LIMITS{2000, STALL_MS, HTTP_HEADER_LIMIT, HTTP_BODY_LIMIT, 5000};

Text Wide(std::string_view ascii)
{
    return Text(ascii.begin(), ascii.end());
}

std::string PortOf(const LoopbackServer& server)
{
    return std::to_string(server.Port());
}

FetchedPage Fetch(TextView link, const HttpWaitLimits& limits = TEST_LIMITS)
{
    return FetchHttpPage(link, METHOD_GET, u"", u"", IDLE_MS, HTTP_CHUNK_SIZE, HTTP_USER_AGENT, {}, limits);
}

FetchedPage Fetch(const LoopbackServer& server, const HttpWaitLimits& limits = TEST_LIMITS)
{
    return Fetch(Wide("http://127.0.0.1:" + PortOf(server) + "/"), limits);
}

std::string Narrow(const std::optional<FetchFailure>& failure)
{
    return failure ? TextToUtf8(FetchFailureInEnglish(*failure)) : "(none)";
}

TEST(FetchHttpPage, SaysHowAResponseEnded)
{
    using Clock = std::chrono::steady_clock;
    const std::string body1100(1100, 'b');
    struct Case {
        const char* what;
        std::vector<ServerStep> script;
        Text page;
        std::optional<std::string> fetchError;
        std::int32_t atLeastMs = 0;  // how long the fetch must have waited for that ending
    };
    const std::vector<Case> cases{
        {"whole Content-Length",
         {SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), HoldOpen()},
         u"HTTP/1.0 200 OK\nContent-Length: 2\n\nok",
         std::nullopt},
        {"closed after a body without length",
         {SendBytes("HTTP/1.0 200 OK\r\n\r\nok")},
         u"HTTP/1.0 200 OK\n\nok",
         std::nullopt,
         IDLE_MS},
        {"closed before Content-Length",
         {SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")},
         u"HTTP/1.0 200 OK\nContent-Length: 100\n\n0123456789",
         "cut short: 10 of 100 bytes"},
        {"closed without answering", {}, u"", "closed without an answer"},
        {"never answers", {HoldOpen()}, u"", "no answer within 0.3 s", STALL_MS},
        {"stalls in a header line",
         {SendBytes("HTTP/1.0 200 OK\r\nX-Slow: a"), HoldOpen()},
         u"HTTP/1.0 200 OK\nX-Slow: a\n",
         "no byte within 0.3 s after 26 bytes",
         STALL_MS},
        {"stalls in the body",
         {SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"), HoldOpen()},
         u"HTTP/1.0 200 OK\nContent-Length: 100\n\nabc",
         "no byte within 0.3 s after 43 bytes",
         STALL_MS},
        {"stalls in a body without length",
         {SendBytes("HTTP/1.0 200 OK\r\n\r\nabc"), HoldOpen()},
         u"HTTP/1.0 200 OK\n\nabc",
         "no byte within 0.3 s after 22 bytes",
         STALL_MS},
        {"reset in the body",
         {SendBytes("HTTP/1.0 200 OK\r\n\r\n" + body1100), PauseFor(100), ResetConnection()},
         u"HTTP/1.0 200 OK\n\n" + Wide(body1100),
         "connection reset after 1,119 bytes"},
        {"closed in the header",
         {SendBytes("HTTP/1.0 200 OK\r\nX-Partial: ab")},
         u"HTTP/1.0 200 OK\nX-Partial: ab\n\n",
         "closed before the end of the header",
         IDLE_MS},
    };
    for (const Case& c : cases) {
        LoopbackServer server(c.script);
        const Clock::time_point start = Clock::now();
        const FetchedPage fetched = Fetch(server);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(c.atLeastMs)) << c.what;
        EXPECT_EQ(fetched.text, c.page) << c.what;
        EXPECT_EQ(Narrow(fetched.fetchError), c.fetchError.value_or("(none)")) << c.what;
    }
}

TEST(FetchHttpPage, SaysWhyNoConnectionWasMade)
{
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\n\r\nok")});
    struct Case {
        std::string link;
        std::string fetchError;
    };
    for (const Case& c : std::vector<Case>{
             {"http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/", "connection refused"},
             {"http://:81/cert", "cannot resolve host"},
             {"http://127.0.0.1:99999/", "the link's port is out of range"},
             // The host part would otherwise be cut down to a host and port that answer.
             {"http://127.0.0.1:" + PortOf(server) + "\r\nX-Injected: 1/cert",
              "the link's host holds a space or control character"},
             {"http://127.0.0.1:" + PortOf(server) + " x/", "the link's host holds a space or control character"},
             {"http://127.0.0.1:" + PortOf(server) + "\x7F/", "the link's host holds a space or control character"},
         }) {
        const FetchedPage fetched = Fetch(Wide(c.link));
        EXPECT_EQ(fetched.text, u"") << c.link;
        EXPECT_EQ(Narrow(fetched.fetchError), c.fetchError) << c.link;
    }
}

TEST(FetchHttpPage, EndsAtTheBoundOfTheWholeFetchWhateverTheDrip)
{
    // Every byte comes well within the stall time, so only the bound of the whole fetch ends it.
    HttpWaitLimits limits = TEST_LIMITS;
    limits.totalTimeoutMs = 800;
    const std::string drip(40, 'd');
    for (const std::string head :
         {"HTTP/1.0 200 OK\r\nX-Slow: ", "HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"}) {
        LoopbackServer server({SendBytes(head), DripBytes(drip, 50)});
        const FetchedPage fetched = Fetch(server, limits);
        Text whole = Wide(head + drip);
        std::erase(whole, u'\r');
        const Text came = fetched.text.substr(0, fetched.text.find_last_of(u'd') + 1);
        EXPECT_TRUE(whole.starts_with(came)) << head;
        EXPECT_LT(came.size(), whole.size()) << head;
        EXPECT_EQ(Narrow(fetched.fetchError), "gave up after 0.8 s") << head;
    }
}

TEST(FetchHttpPage, TakesAContentLengthBeyondThe32BitFieldAsAbsent)
{
    const std::string first(150, 'a');
    const std::string second(50, 'z');
    for (const std::string length : {"4294967396", "9223372036854775818", "18446744073709551626", "2147483648"}) {
        LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + first),
                               PauseFor(100), SendBytes(second)});
        const FetchedPage fetched = Fetch(server);
        EXPECT_EQ(fetched.text, Wide("HTTP/1.0 200 OK\nContent-Length: " + length + "\n\n" + first + second)) << length;
        EXPECT_EQ(fetched.fetchError, std::nullopt) << length;
    }
    // The largest length that fits is waited for.
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\n" + first)});
    EXPECT_EQ(Narrow(Fetch(server).fetchError), "cut short: 150 of 2,147,483,647 bytes");
}

TEST(FetchHttpPage, KeepsControlsAndSpacesOfALinkOutOfTheRequestHead)
{
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\n\r\nok")});
    Fetch(Wide("http://127.0.0.1:" + PortOf(server) + "/cert\r\nX-Injected: 1\r\n\r\nq= a\tb"));
    EXPECT_EQ(server.Request(0),
              "GET /cert%0D%0AX-Injected:%201%0D%0A%0D%0Aq=%20a%09b HTTP/1.0\r\nHost: 127.0.0.1\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\nConnection: close\r\n\r\n");
}

TEST(FetchHttpPage, StopsAtTheCapsAndSaysSo)
{
    HttpWaitLimits limits = TEST_LIMITS;
    limits.bodyLimitBytes = 64 * 1024;
    limits.headerLimitBytes = 100;
    const Text cappedBody(limits.bodyLimitBytes, u'x');
    struct Case {
        std::vector<ServerStep> script;
        Text page;
        std::string fetchError;
    };
    for (const Case& c : std::vector<Case>{
             {{SendBytes("HTTP/1.0 200 OK\r\n\r\n"), SendForever(std::string(4000, 'x'))},
              u"HTTP/1.0 200 OK\n\n" + cappedBody,
              "stopped at the 64 KiB cap"},
             {{SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n"), SendForever("x")},
              u"HTTP/1.0 200 OK\nContent-Length: 2000000000\n\n" + cappedBody,
              "stopped at the 64 KiB cap"},
             {{SendBytes("HTTP/1.0 200 OK\r\nX-Long: "), SendForever("a")},
              u"HTTP/1.0 200 OK\nX-Long: " + Text(100 - 17 - 8, u'a') + u"\n",
              "stopped at the 100 B header cap"},
         }) {
        LoopbackServer server(c.script);
        const FetchedPage fetched = Fetch(server, limits);
        EXPECT_EQ(fetched.text, c.page) << c.fetchError;
        EXPECT_EQ(Narrow(fetched.fetchError), c.fetchError);
    }
    // A body that fills the cap exactly with its Content-Length came whole.
    LoopbackServer exact({SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'y'))});
    EXPECT_EQ(Fetch(exact, limits).fetchError, std::nullopt);
}

}  // namespace
