// certledger-probe against sites as they are on real networks, all on loopback: https with the
// trust store named by SSL_CERT_FILE, redirects, proxies from the environment, and host names that
// resolve to ::1 or to an address that refuses first (a hosts file of the test's own, mounted in a
// private mount namespace).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "tests/support/loopback_proxy.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string PROBE = CERTLEDGER_BIN_DIR "/certledger-probe";
const std::string PAGE = "<tr><td>JD2026-0413</td></tr>";
const std::string CONFIG =
    "[localhost]\ntagcode=<td>####</td>\nwriteorder=0,1\n"
    "[cert.internal]\ntagcode=<td>####</td>\nwriteorder=0,1\n"
    "[only6.test]\ntagcode=<td>####</td>\nwriteorder=0,1\n"
    "[both.test]\ntagcode=<td>####</td>\nwriteorder=0,1\n";

std::string PortOf(const LoopbackServer& server)
{
    return std::to_string(server.Port());
}

struct ProbeNetworkTest : ::testing::Test {
    ProbeNetworkTest()
    {
        config = dir.Write("config.ini", CONFIG).string();
        rootFile = dir.Write("root.pem", authority.RootPem()).string();
    }
    // No proxy of the machine running the tests may take part.
    std::map<std::string, std::string> Environment(std::map<std::string, std::string> changes = {}) const
    {
        std::map<std::string, std::string> environment = {
            {"SSL_CERT_FILE", rootFile}, {"http_proxy", ""}, {"https_proxy", ""}, {"HTTPS_PROXY", ""},
            {"all_proxy", ""},           {"ALL_PROXY", ""},  {"no_proxy", ""},    {"NO_PROXY", ""}};
        for (const auto& [name, value] : changes) environment[name] = value;
        return environment;
    }
    nlohmann::json Probe(const std::string& link, const std::map<std::string, std::string>& changes = {}) const
    {
        const ProgramRun run =
            RunProgramWithEnvironment({PROBE, "--config", config, "--json", link}, Environment(changes));
        const auto report = nlohmann::json::parse(run.out);
        // Each rule has one field, found whenever the page arrived.
        EXPECT_EQ(run.exitCode, report["fields"][1] == "" ? 1 : 0) << run.err;
        return report;
    }
    TestCertificateAuthority authority;
    TempDir dir;
    std::string config;
    std::string rootFile;
};

TEST_F(ProbeNetworkTest, HttpsGivesTheFieldsOnlyWhenTheCertificateIsAccepted)
{
    struct Case {
        TestIdentity identity;
        std::string fetchError;  // empty: none
    };
    for (const Case& c : std::vector<Case>{
             {authority.Issue({"localhost"}), ""},
             {TestCertificateAuthority::SelfSigned({"localhost"}), "certificate not trusted (self-signed)"},
             {authority.Issue({"other.example"}), "certificate is for other.example, not this host"},
             {authority.Issue({"localhost"}, -400, -30), "certificate expired on "},
         }) {
        LoopbackServer site({SendBytes(HttpAnswer("200 OK", "", PAGE))}, {.tls = c.identity});
        const auto report = Probe("https://localhost:" + PortOf(site) + "/cert");
        if (c.fetchError.empty()) {
            EXPECT_TRUE(report["fetchError"].is_null()) << report["fetchError"];
            EXPECT_EQ(report["fields"][1], "JD2026-0413");
            EXPECT_EQ(report["tls"]["subject"], "CN=localhost");
            EXPECT_EQ(report["tls"]["issuer"], "CN=certledger test root");
            EXPECT_EQ(report["redirects"], nlohmann::json::array());
            EXPECT_TRUE(report["proxy"].is_null());
        } else {
            EXPECT_TRUE(report["fetchError"].get<std::string>().starts_with(c.fetchError)) << report["fetchError"];
            EXPECT_EQ(report["fields"][1], "");
            EXPECT_EQ(report["page"], "");
            EXPECT_TRUE(report["tls"].is_null());
        }
    }
}

TEST_F(ProbeNetworkTest, FollowsRedirectsAndSaysWhichItRefused)
{
    LoopbackServer secure({SendBytes(HttpAnswer("200 OK", "", PAGE))}, {.tls = authority.Issue({"localhost"})});
    const std::string secureLink = "https://localhost:" + PortOf(secure) + "/cert";
    LoopbackServer toSecure({SendBytes(HttpAnswer("301 Moved Permanently", "Location: " + secureLink + "\r\n", ""))});
    LoopbackServer relative({SendBytes(HttpAnswer("302 Found", "Location: ../elsewhere\r\n", ""))});
    LoopbackServer toFile({SendBytes(HttpAnswer("302 Found", "Location: file:///etc/passwd\r\n", ""))});
    LoopbackServer downgrade({SendBytes(HttpAnswer("302 Found", "Location: http://localhost/\r\n", ""))},
                             {.tls = authority.Issue({"localhost"})});

    const auto followed = Probe("http://localhost:" + PortOf(toSecure) + "/old");
    EXPECT_TRUE(followed["fetchError"].is_null()) << followed["fetchError"];
    EXPECT_EQ(followed["redirects"], nlohmann::json::array({secureLink}));
    EXPECT_EQ(followed["fields"][1], "JD2026-0413");
    EXPECT_FALSE(followed["tls"].is_null());

    struct Case {
        std::string link;
        std::string fetchError;
    };
    for (const Case& c : std::vector<Case>{
             {"http://localhost:" + PortOf(relative) + "/a/b", "too many redirects"},
             {"http://localhost:" + PortOf(toFile) + "/", "redirect to file: refused"},
             {"https://localhost:" + PortOf(downgrade) + "/", "redirect from https to http refused"},
         }) {
        const auto report = Probe(c.link);
        EXPECT_EQ(report["fetchError"], c.fetchError) << c.link;
        EXPECT_EQ(report["page"], "") << c.link;
    }
    EXPECT_TRUE(relative.Request(1).starts_with("GET /elsewhere HTTP/1.0\r\n")) << relative.Request(1);
}

TEST_F(ProbeNetworkTest, ReachesAHostKnownOnlyToTheProxyAndNoProxyGoesDirect)
{
    LoopbackServer plain({SendBytes(HttpAnswer("200 OK", "", PAGE))});
    LoopbackServer secure({SendBytes(HttpAnswer("200 OK", "", PAGE))}, {.tls = authority.Issue({"cert.internal"})});
    LoopbackProxy proxy({"cert.internal"}, "op:s3cret");
    const std::string proxyUrl = "http://op:s3cret@127.0.0.1:" + std::to_string(proxy.Port());
    const std::string shown = "http://op:***@127.0.0.1:" + std::to_string(proxy.Port());
    const std::map<std::string, std::string> proxies{{"http_proxy", proxyUrl}, {"https_proxy", proxyUrl}};

    for (const std::string& link :
         {"http://cert.internal:" + PortOf(plain) + "/c", "https://cert.internal:" + PortOf(secure) + "/c"}) {
        const auto report = Probe(link, proxies);
        EXPECT_TRUE(report["fetchError"].is_null()) << link << ": " << report["fetchError"];
        EXPECT_EQ(report["fields"][1], "JD2026-0413") << link;
        EXPECT_EQ(report["proxy"], shown) << link;
    }
    ASSERT_EQ(proxy.Requests().size(), 2u);

    auto direct = proxies;
    direct["no_proxy"] = "cert.internal";
    const auto report = Probe("http://cert.internal:" + PortOf(plain) + "/c", direct);
    EXPECT_EQ(report["fetchError"], "cannot resolve host");
    EXPECT_TRUE(report["proxy"].is_null());
    EXPECT_EQ(proxy.Requests().size(), 2u);

    // The listing shows the proxy the same way, and never the password.
    const ProgramRun listing = RunProgramWithEnvironment(
        {PROBE, "--config", config, "http://cert.internal:" + PortOf(plain) + "/c"}, Environment(proxies));
    EXPECT_NE(listing.out.find("\nproxy:       " + shown + "\n"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("s3cret"), std::string::npos);
}

TEST_F(ProbeNetworkTest, TriesEveryAddressOfANameIpv6AndIpv4)
{
    LoopbackServer onIpv6({SendBytes(HttpAnswer("200 OK", "", PAGE))}, {.ipv6 = true});
    LoopbackServer onIpv4({SendBytes(HttpAnswer("200 OK", "", PAGE))});
    // both.test resolves to ::1 first, where nothing listens on the IPv4 server's port.
    const std::string hosts =
        dir.Write("hosts", "127.0.0.1 localhost\n::1 only6.test\n::1 both.test\n127.0.0.1 both.test\n");
    const std::string inOwnHosts = "mount --bind \"$1\" /etc/hosts && shift && exec \"$@\"";
    const ProgramRun check =
        RunProgram({"/usr/bin/unshare", "-m", "/bin/sh", "-c", inOwnHosts, "sh", hosts, "/bin/true"});
    if (check.exitCode != 0) GTEST_SKIP() << "a private mount namespace cannot be made here (" << check.err << ")";

    for (const std::string& link :
         {"http://only6.test:" + PortOf(onIpv6) + "/c", "http://both.test:" + PortOf(onIpv4) + "/c"}) {
        const ProgramRun run = RunProgramWithEnvironment({"/usr/bin/unshare", "-m", "/bin/sh", "-c", inOwnHosts, "sh",
                                                          hosts, PROBE, "--config", config, "--json", link},
                                                         Environment());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto report = nlohmann::json::parse(run.out);
        EXPECT_TRUE(report["fetchError"].is_null()) << link << ": " << report["fetchError"];
        EXPECT_EQ(report["fields"][1], "JD2026-0413") << link;
    }
}

#ifdef CERTLEDGER_PROBE_HAS_BROWSER
// The browser fetch goes through the same proxy and refuses the same certificates.
TEST_F(ProbeNetworkTest, TheBrowserGoesThroughTheProxyAndRefusesAnUntrustedCertificate)
{
    const std::string webConfig = dir.Write("web.ini",
                                            "[web.internal]\ngethtml=web\nlimit1=<td>\nlimit2=</td>\n"
                                            "tagcode=<td>####</td>\nwriteorder=0,1\n"
                                            "[localhost]\ngethtml=web\nlimit1=<td>\nlimit2=</td>\n"
                                            "tagcode=<td>####</td>\nwriteorder=0,1\n")
                                      .string();
    LoopbackServer site(
        {SendBytes(HttpAnswer("200 OK", "Content-Type: text/html\r\n", "<table>" + PAGE + "</table>"))});
    LoopbackProxy proxy({"web.internal"}, "op:s3cret");
    const std::string proxyUrl = "http://op:s3cret@127.0.0.1:" + std::to_string(proxy.Port());
    const ProgramRun viaProxy = RunProgramWithEnvironment(
        {PROBE, "--config", webConfig, "--json", "http://web.internal:" + PortOf(site) + "/m/cert.html"},
        Environment({{"http_proxy", proxyUrl}}));
    ASSERT_EQ(viaProxy.exitCode, 0) << viaProxy.err;
    const auto report = nlohmann::json::parse(viaProxy.out);
    EXPECT_EQ(report["fetch"], "web");
    EXPECT_TRUE(report["fetchError"].is_null()) << report["fetchError"];
    EXPECT_EQ(report["fields"][1], "JD2026-0413");
    EXPECT_EQ(report["proxy"], "http://op:***@127.0.0.1:" + std::to_string(proxy.Port()));
    ASSERT_FALSE(proxy.Requests().empty());

    LoopbackServer selfSigned({SendBytes(HttpAnswer("200 OK", "", PAGE))},
                              {.tls = TestCertificateAuthority::SelfSigned({"localhost"})});
    const ProgramRun refused = RunProgramWithEnvironment(
        {PROBE, "--config", webConfig, "--json", "https://localhost:" + PortOf(selfSigned) + "/m/cert.html"},
        Environment());
    ASSERT_EQ(refused.exitCode, 1) << refused.err;
    const auto refusal = nlohmann::json::parse(refused.out);
    EXPECT_TRUE(refusal["fetchError"].get<std::string>().starts_with("certificate ")) << refusal["fetchError"];
    EXPECT_EQ(refusal["page"], "");
    EXPECT_EQ(refusal["fields"][1], "");
}
#endif

}  // namespace
