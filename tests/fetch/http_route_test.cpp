// The way a fetch reaches its site: TLS for https links, IPv6 literals, and proxies.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fetch/http.h"
#include "tests/support/loopback_proxy.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::int32_t IDLE_MS = 1000;
constexpr HttpWaitLimits TEST_LIMITS{3000, 3000, HTTP_HEADER_LIMIT, HTTP_BODY_LIMIT, 10000};
const std::string PAGE = "<td>JD2026-0413</td>";

std::string Narrow(const std::optional<FetchFailure>& failure)
{
    return failure ? TextToUtf8(FetchFailureInEnglish(*failure)) : "(none)";
}

FetchedPage Fetch(const std::string& link, const NetworkSettings& network)
{
    return FetchHttpPage(Utf8ToText(link), METHOD_GET, u"", u"", IDLE_MS, HTTP_CHUNK_SIZE, u"ua", {}, TEST_LIMITS,
                         network);
}

struct SecureFetchTest : ::testing::Test {
    SecureFetchTest() { network.trust.cafile = dir.Write("root.pem", authority.RootPem()).string(); }
    std::string Link(const LoopbackServer& server, const char* host = "localhost")
    {
        return "https://" + std::string(host) + ":" + std::to_string(server.Port()) + "/cert";
    }
    TestCertificateAuthority authority;
    TempDir dir;
    NetworkSettings network;
};

TEST_F(SecureFetchTest, FetchesAnHttpsLinkOverVerifiedTls)
{
    LoopbackServer server({SendBytes(HttpAnswer("200 OK", "", PAGE))}, {.tls = authority.Issue({"localhost"})});
    const FetchedPage page = Fetch(Link(server), network);
    EXPECT_EQ(Narrow(page.fetchError), "(none)");
    EXPECT_EQ(page.text, Utf8ToText("HTTP/1.0 200 OK\nContent-Length: 20\n\n" + PAGE));
    EXPECT_EQ(server.Request(), "GET /cert HTTP/1.0\r\nHost: localhost\r\nUser-Agent: ua\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(page.tls);
    EXPECT_EQ(page.tls->subject, "CN=localhost");
    EXPECT_EQ(page.proxy, std::nullopt);
}

TEST_F(SecureFetchTest, EndsAtTheCloseOfATlsStreamWithoutTheIdleTail)
{
    LoopbackServer server({SendBytes("HTTP/1.0 200 OK\r\n\r\n" + PAGE)}, {.tls = authority.Issue({"localhost"})});
    const auto start = std::chrono::steady_clock::now();
    const FetchedPage page = Fetch(Link(server), network);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Narrow(page.fetchError), "(none)");
    EXPECT_TRUE(page.text.ends_with(Utf8ToText(PAGE)));
    EXPECT_LT(elapsed, std::chrono::milliseconds(IDLE_MS / 2));
}

TEST_F(SecureFetchTest, GivesNoPageForACertificateItRefuses)
{
    struct Case {
        TestIdentity identity;
        std::string fetchError;
    };
    for (const Case& c : std::vector<Case>{
             {TestCertificateAuthority::SelfSigned({"localhost"}), "certificate not trusted (self-signed)"},
             {authority.Issue({"other.example"}), "certificate is for other.example, not this host"},
             {authority.Issue({"localhost"}, -400, -30), "certificate expired on "},
         }) {
        LoopbackServer server({SendBytes(HttpAnswer("200 OK", "", PAGE))}, {.tls = c.identity});
        const FetchedPage page = Fetch(Link(server), network);
        EXPECT_EQ(page.text, u"");
        EXPECT_TRUE(Narrow(page.fetchError).starts_with(c.fetchError)) << Narrow(page.fetchError);
        EXPECT_EQ(server.RequestCount(), 0u);  // nothing was sent to it
    }
}

TEST(FetchHttpPage, ReachesAnIpv6LiteralWithItsBracketsInTheHostHeader)
{
    LoopbackServer server({SendBytes(HttpAnswer("200 OK", "", PAGE))}, {.ipv6 = true});
    const FetchedPage page = Fetch("http://[::1]:" + std::to_string(server.Port()) + "/c", {});
    EXPECT_EQ(Narrow(page.fetchError), "(none)");
    EXPECT_TRUE(page.text.ends_with(Utf8ToText(PAGE)));
    EXPECT_TRUE(server.Request().starts_with("GET /c HTTP/1.0\r\nHost: [::1]\r\n")) << server.Request();
}

TEST_F(SecureFetchTest, ReachesAHostKnownOnlyToTheProxy)
{
    LoopbackServer plain({SendBytes(HttpAnswer("200 OK", "", PAGE))});
    LoopbackServer secure({SendBytes(HttpAnswer("200 OK", "", PAGE))}, {.tls = authority.Issue({"cert.internal"})});
    LoopbackProxy proxy({"cert.internal"}, "op:s3cret");
    network.proxy.proxy = "http://op:s3cret@127.0.0.1:" + std::to_string(proxy.Port());
    const std::string shown = "http://op:***@127.0.0.1:" + std::to_string(proxy.Port());

    const std::string plainPort = std::to_string(plain.Port());
    const FetchedPage overHttp = Fetch("http://cert.internal:" + plainPort + "/c?no=1", network);
    EXPECT_EQ(Narrow(overHttp.fetchError), "(none)");
    EXPECT_TRUE(overHttp.text.ends_with(Utf8ToText(PAGE)));
    EXPECT_EQ(overHttp.proxy, shown);
    EXPECT_TRUE(plain.Request().starts_with("GET /c?no=1 HTTP/1.0\r\nHost: cert.internal\r\n")) << plain.Request();

    const FetchedPage overHttps = Fetch(Link(secure, "cert.internal"), network);
    EXPECT_EQ(Narrow(overHttps.fetchError), "(none)");
    EXPECT_TRUE(overHttps.text.ends_with(Utf8ToText(PAGE)));
    EXPECT_EQ(overHttps.proxy, shown);

    const std::vector<std::string> asked = proxy.Requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].starts_with("GET http://cert.internal:" + plainPort + "/c?no=1 HTTP/1.0\r\n")) << asked[0];
    EXPECT_NE(asked[0].find("\r\nProxy-Authorization: Basic b3A6czNjcmV0\r\n"), std::string::npos) << asked[0];
    EXPECT_TRUE(asked[1].starts_with("CONNECT cert.internal:" + std::to_string(secure.Port()) + " HTTP/1.1\r\n"));

    // Listed in noproxy, the host is asked directly, where it does not resolve.
    network.proxy.noproxy = "internal";
    const FetchedPage direct = Fetch("http://cert.internal:" + plainPort + "/c", network);
    EXPECT_EQ(Narrow(direct.fetchError), "cannot resolve host");
    EXPECT_EQ(direct.proxy, std::nullopt);
    EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST(FetchHttpPage, SaysWhenTheProxyCannotBeUsed)
{
    LoopbackProxy proxy({}, "op:right");
    struct Case {
        std::string proxy;
        std::string fetchError;
    };
    for (const Case& c : std::vector<Case>{
             {"http://op:wrong@127.0.0.1:" + std::to_string(proxy.Port()), "the proxy refused the tunnel: 407"},
             {"http://op:wrong@127.0.0.1:" + std::to_string(UnusedLoopbackPort()), "proxy: connection refused"},
             {"socks5://op:wrong@127.0.0.1:1", "the proxy socks5://op:***@127.0.0.1:1 is not an http proxy"},
         }) {
        NetworkSettings network;
        network.proxy.proxy = c.proxy;
        const FetchedPage page = Fetch("https://cert.internal/c", network);
        EXPECT_EQ(page.text, u"");
        EXPECT_TRUE(Narrow(page.fetchError).starts_with(c.fetchError)) << Narrow(page.fetchError);
        EXPECT_EQ(Narrow(page.fetchError).find("wrong"), std::string::npos);
    }
}

}  // namespace
