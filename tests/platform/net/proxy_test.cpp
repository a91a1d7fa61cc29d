// Which proxy a link goes through, how a proxy URL is read and shown, and a tunnel through a
// real proxy on loopback.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/net/open.h"
#include "tests/support/loopback_proxy.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace {

EnvironmentLookup Environment(std::map<std::string, std::string> variables)
{
    return [variables = std::move(variables)](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

std::string Chosen(const ProxyChoice& choice)
{
    if (choice.problem) return "problem: " + *choice.problem;
    return choice.server ? choice.server->shown : "direct";
}

TEST(ChooseProxy, ReadsTheEnvironmentAsCurlDoesAndTheSettingsFirst)
{
    const std::map<std::string, std::string> all{{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:2"},
                                                 {"https_proxy", "low-s:3"},     {"HTTPS_PROXY", "http://up-s:4"},
                                                 {"no_proxy", "intra.example"},  {"NO_PROXY", "*"}};
    struct Case {
        std::map<std::string, std::string> environment;
        ProxySettings settings;
        bool secure;
        std::string host;
        std::string chosen;
    };
    for (const Case& c : std::vector<Case>{
             {all, {}, false, "cert.example", "http://low:1"},
             {all, {}, true, "cert.example", "http://low-s:3"},
             {all, {}, true, "a.intra.example", "direct"},
             // Only the lower-case name counts for http: a CGI request's Proxy header becomes HTTP_PROXY.
             {{{"HTTP_PROXY", "http://up:2"}}, {}, false, "cert.example", "direct"},
             {{{"HTTPS_PROXY", "http://up-s:4"}}, {}, true, "cert.example", "http://up-s:4"},
             {{{"ALL_PROXY", "http://all:5"}}, {}, false, "cert.example", "http://all:5"},
             {{{"http_proxy", ""}, {"all_proxy", "http://all:5"}}, {}, false, "x", "http://all:5"},
             {{{"http_proxy", "http://low:1"}, {"NO_PROXY", "*"}}, {}, false, "cert.example", "direct"},
             {all, {"http://conf:8080", std::nullopt}, false, "cert.example", "http://conf:8080"},
             {all, {"http://conf:8080", std::nullopt}, true, "a.intra.example", "direct"},
             {all, {std::nullopt, "cert.example"}, false, "cert.example", "direct"},
             {all, {std::nullopt, "cert.example"}, false, "a.intra.example", "http://low:1"},
             {{},
              {"socks5://s:1080", std::nullopt},
              false,
              "x",
              "problem: the proxy socks5://s:1080 is not an http proxy"},
             {{},
              {"http://u:secret@:99", std::nullopt},
              false,
              "x",
              "problem: the proxy http://u:***@:99 is not a proxy URL"},
         }) {
        EXPECT_EQ(Chosen(ChooseProxy(c.settings, c.secure, c.host, Environment(c.environment))), c.chosen)
            << c.host << (c.secure ? " https" : " http");
    }
}

TEST(BypassesProxy, MatchesNamesTheirSubdomainsAddressesAndRanges)
{
    struct Case {
        std::string list;
        std::string host;
        bool direct;
    };
    for (const Case& c : std::vector<Case>{
             {"example.com", "example.com", true},
             {"example.com", "WWW.Example.com", true},
             {".example.com", "www.example.com", true},
             {"example.com", "badexample.com", false},
             {"example.com", "example.com.evil", false},
             {" a.test , b.test ", "b.test", true},
             {"*", "anything", true},
             {"*.example.com", "www.example.com", false},
             {"10.0.0.0/8", "10.1.2.3", true},
             {"10.0.0.0/8", "11.1.2.3", false},
             {"127.0.0.1", "127.0.0.1", true},
             {"::1", "::1", true},
             {"[::1]", "::1", true},
             {"fd00::/8", "fd12::5", true},
             {"10.0.0.0/8", "ten.example", false},
             {"", "example.com", false},
         }) {
        EXPECT_EQ(BypassesProxy(c.list, c.host), c.direct) << c.list << " / " << c.host;
    }
}

TEST(ParseProxyUrl, ReadsCredentialsAndNeverShowsThePassword)
{
    std::string problem;
    const auto server = ParseProxyUrl("http://op%40lab:p%3Ass@proxy.lab:3128/", problem);
    ASSERT_TRUE(server) << problem;
    EXPECT_EQ(server->host, "proxy.lab");
    EXPECT_EQ(server->port, 3128);
    EXPECT_EQ(server->authorization, "Basic b3BAbGFiOnA6c3M=");  // op@lab:p:ss
    EXPECT_EQ(server->shown, "http://op%40lab:***@proxy.lab:3128");

    const auto bare = ParseProxyUrl("[::1]", problem);
    ASSERT_TRUE(bare) << problem;
    EXPECT_EQ(bare->host, "::1");
    EXPECT_EQ(bare->port, 1080);
    EXPECT_EQ(bare->authorization, "");
    EXPECT_EQ(MaskedProxyUrl("HTTP://u:pw@p:1"), "http://u:***@p:1");
}

TEST(OpenConnection, SpeaksTlsThroughATunnelAndSaysWhenTheProxyRefuses)
{
    const TestCertificateAuthority authority;
    const TempDir dir;
    const TlsTrust trust{dir.Write("root.pem", authority.RootPem()).string()};
    LoopbackServer site({SendBytes("secret page")}, {.tls = authority.Issue({"cert.internal"})});
    LoopbackProxy proxy({"cert.internal"}, "op:pw");
    std::string problem;

    const auto withCredentials = ParseProxyUrl("http://op:pw@127.0.0.1:" + std::to_string(proxy.Port()), problem);
    OpenedConnection opened = OpenConnection({u"cert.internal", site.Port(), true}, withCredentials, trust, 5000);
    ASSERT_TRUE(opened.connection) << opened.problem;
    opened.connection->Send("GET / HTTP/1.0\r\n\r\n");
    char buffer[32];
    EXPECT_EQ(opened.connection->ReceiveWithin(buffer, sizeof buffer, 5000), 11);
    ASSERT_FALSE(proxy.Requests().empty());
    EXPECT_TRUE(
        proxy.Requests()[0].starts_with("CONNECT cert.internal:" + std::to_string(site.Port()) + " HTTP/1.1\r\n"));
    EXPECT_NE(proxy.Requests()[0].find("\r\nProxy-Authorization: Basic b3A6cHc=\r\n"), std::string::npos);

    const auto without = ParseProxyUrl("127.0.0.1:" + std::to_string(proxy.Port()), problem);
    const OpenedConnection refused = OpenConnection({u"cert.internal", site.Port(), true}, without, trust, 5000);
    EXPECT_EQ(refused.failure, OpenFailure::Tunnel);
    EXPECT_TRUE(refused.atProxy);
    EXPECT_EQ(refused.problem, "the proxy refused the tunnel: 407 Proxy Authentication Required");
}

}  // namespace
