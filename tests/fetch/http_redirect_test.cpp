// Redirects: where a Location leads, which are followed, and how a fetch that cannot follow ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fetch/http.h"
#include "fetch/redirect.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr HttpWaitLimits TEST_LIMITS{2000, 2000, HTTP_HEADER_LIMIT, HTTP_BODY_LIMIT, 10000};

std::string Narrow(const std::optional<FetchFailure>& failure)
{
    return failure ? TextToUtf8(FetchFailureInEnglish(*failure)) : "(none)";
}

std::string Origin(const LoopbackServer& server, const char* scheme = "http", const char* host = "127.0.0.1")
{
    return std::string(scheme) + "://" + host + ":" + std::to_string(server.Port());
}

ServerStep RedirectTo(const std::string& location, const char* status = "302 Found")
{
    return SendBytes(HttpAnswer(status, "Location: " + location + "\r\n", "moved"));
}

FetchedPage Fetch(const std::string& link, const NetworkSettings& network = {}, std::int32_t method = METHOD_GET)
{
    return FetchHttpPage(Utf8ToText(link), method, u"a=1", u"", 200, HTTP_CHUNK_SIZE, u"ua", {}, TEST_LIMITS, network);
}

TEST(ResolveReference, ResolvesAsABrowserDoes)
{
    const TextView base = u"http://h:81/a/b/c?q=1#f";
    struct Case {
        TextView reference;
        TextView resolved;
    };
    for (const Case& c : std::vector<Case>{
             {u"https://other.example/x/../y", u"https://other.example/y"},
             {u"//other.example/z", u"http://other.example/z"},
             {u"/root?x=1", u"http://h:81/root?x=1"},
             {u"d", u"http://h:81/a/b/d"},
             {u"./d/", u"http://h:81/a/b/d/"},
             {u"../d", u"http://h:81/a/d"},
             {u"../../../../d", u"http://h:81/d"},
             {u"?z=2", u"http://h:81/a/b/c?z=2"},
             {u"#top", u"http://h:81/a/b/c?q=1#top"},
             {u"", u"http://h:81/a/b/c?q=1"},
             {u"FILE:///etc/passwd", u"FILE:///etc/passwd"},
         }) {
        EXPECT_EQ(TextToUtf8(ResolveReference(base, c.reference)), TextToUtf8(c.resolved)) << TextToUtf8(c.reference);
    }
}

TEST(FetchHttpPage, FollowsRedirectsAcrossSitesAndGivesTheLastPage)
{
    LoopbackServer last({SendBytes(HttpAnswer("200 OK", "", "<td>JD-1</td>"))});
    LoopbackServer middle({RedirectTo(Origin(last) + "/final?no=1", "301 Moved Permanently")});
    LoopbackServer first(
        {RedirectTo("//127.0.0.1:" + std::to_string(middle.Port()) + "/via", "308 Permanent Redirect")});
    const FetchedPage page = Fetch(Origin(first) + "/start");
    EXPECT_EQ(Narrow(page.fetchError), "(none)");
    EXPECT_EQ(page.text, u"HTTP/1.0 200 OK\nContent-Length: 13\n\n<td>JD-1</td>");
    ASSERT_EQ(page.redirects.size(), 2u);
    EXPECT_EQ(TextToUtf8(page.redirects[0]), Origin(middle) + "/via");
    EXPECT_EQ(TextToUtf8(page.redirects[1]), Origin(last) + "/final?no=1");
    EXPECT_TRUE(last.Request().starts_with("GET /final?no=1 HTTP/1.0\r\n"));
}

TEST(FetchHttpPage, GivesUpOnALoopAfterFiveRedirects)
{
    LoopbackServer server({RedirectTo("next")});
    const FetchedPage page = Fetch(Origin(server) + "/a/b");
    EXPECT_EQ(page.text, u"");
    EXPECT_EQ(Narrow(page.fetchError), "too many redirects");
    EXPECT_EQ(page.redirects.size(), 5u);
    // The relative Location was resolved against the link it answered.
    EXPECT_TRUE(server.Request(1).starts_with("GET /a/next HTTP/1.0\r\n")) << server.Request(1);
    EXPECT_EQ(server.RequestCount(), 6u);  // no sixth redirect was followed
}

TEST(FetchHttpPage, RefusesRedirectsThatLeaveTheWebOrTls)
{
    const TestCertificateAuthority authority;
    const TempDir dir;
    NetworkSettings network;
    network.trust.cafile = dir.Write("root.pem", authority.RootPem()).string();
    LoopbackServer plain({SendBytes(HttpAnswer("200 OK", "", "clear text"))});
    struct Case {
        std::string location;
        std::string fetchError;
    };
    for (const Case& c : std::vector<Case>{
             {"file:///etc/passwd", "redirect to file: refused"},
             {"ftp://127.0.0.1/x", "redirect to ftp: refused"},
             {Origin(plain) + "/x", "redirect from https to http refused"},
         }) {
        LoopbackServer site({RedirectTo(c.location)}, {.tls = authority.Issue({"localhost"})});
        const FetchedPage page = Fetch(Origin(site, "https", "localhost") + "/cert", network);
        EXPECT_EQ(page.text, u"") << c.location;
        EXPECT_EQ(Narrow(page.fetchError), c.fetchError) << c.location;
    }
    EXPECT_EQ(plain.RequestCount(), 0u);
}

TEST(FetchHttpPage, FollowsHttpToHttpsAndKeepsThePostOnlyFor307And308)
{
    const TestCertificateAuthority authority;
    const TempDir dir;
    NetworkSettings network;
    network.trust.cafile = dir.Write("root.pem", authority.RootPem()).string();
    LoopbackServer secure({SendBytes(HttpAnswer("200 OK", "", "secure page"))},
                          {.tls = authority.Issue({"localhost"})});
    struct Case {
        const char* status;
        const char* method;
    };
    int requests = 0;
    for (const Case& c : {Case{"301 Moved Permanently", "GET"}, Case{"303 See Other", "GET"},
                          Case{"307 Temporary Redirect", "POST"}, Case{"308 Permanent Redirect", "POST"}}) {
        LoopbackServer plain({RedirectTo(Origin(secure, "https", "localhost") + "/cert", c.status)});
        const FetchedPage page = Fetch(Origin(plain), network, METHOD_POST);
        EXPECT_EQ(Narrow(page.fetchError), "(none)") << c.status;
        EXPECT_TRUE(page.text.ends_with(u"\n\nsecure page")) << c.status;
        EXPECT_TRUE(page.tls.has_value()) << c.status;
        EXPECT_TRUE(secure.Request(requests++).starts_with(std::string(c.method) + " /cert HTTP/1.0\r\n")) << c.status;
    }
}

}  // namespace
