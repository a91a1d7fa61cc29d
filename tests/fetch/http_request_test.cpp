#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/http.h"
#include "fetch/http_internal.h"

namespace {

std::string Narrow(TextView text)
{
    return std::string(text.begin(), text.end());
}

TEST(SplitLink, FindsHostPortAndPath)
{
    struct Case {
        TextView url;
        TextView host;
        std::int32_t port;
        TextView path;
    };
    for (const Case& c : std::vector<Case>{
             {u"http://example.com", u"example.com", 80, u""},
             {u"http://example.com/", u"example.com", 80, u""},
             {u"HTTP://Example.COM/Cert?id=7&x=1#top", u"Example.COM", 80, u"Cert?id=7&x=1#top"},
             {u"example.com/a/b", u"example.com", 80, u"a/b"},
             {u"https://secure.example/x", u"secure.example", 443, u"x"},
             {u"hTTpS://h/p", u"h", 443, u"p"},
             {u"http://host:81/p", u"host", 81, u"p"},
             {u"http://host:81:99/p", u"host", 81, u"p"},
             {u"http://host:0/p", u"host", 80, u"p"},
             {u"http://host:/p", u"host", 80, u"p"},
             {u"http://host:web/p", u"host", 80, u"p"},
             {u"http://host:-8/p", u"host", 80, u"p"},
             {u"http://user:pass@host/p", u"user", 80, u"p"},
             {u"ftp://host/p", u"ftp", 80, u"/host/p"},
             {u"", u"", 80, u""},
         }) {
        const LinkParts parts = SplitLink(c.url);
        EXPECT_EQ(parts.host, c.host) << Narrow(c.url);
        EXPECT_EQ(parts.port, c.port) << Narrow(c.url);
        EXPECT_EQ(parts.path, c.path) << Narrow(c.url);
    }
}

TEST(BuildRequest, WritesTheRequestBytes)
{
    const LinkParts link{u"Example.COM", 81, u"a?b=1#f"};
    struct Case {
        std::int32_t method;
        TextView postData;
        TextView referer;
        TextView userAgent;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {METHOD_GET, u"", u"", HTTP_USER_AGENT,
              "GET /a?b=1#f HTTP/1.0\r\nHost: Example.COM\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n"
              "Connection: close\r\n\r\n"},
             {METHOD_GET, u"ignored", u"http://from/", u"",
              "GET /a?b=1#f HTTP/1.0\r\nHost: Example.COM\r\nUser-Agent: \r\n"
              "Referer: http://from/\r\nConnection: close\r\n\r\n"},
             {METHOD_POST, u"name=\u4E2D x", u"r", u"ua",
              "POST /a?b=1#f HTTP/1.0\r\nHost: Example.COM\r\nUser-Agent: ua\r\nReferer: r\r\n"
              "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 16\r\n\r\nname=%E4%B8%AD+x"},
             {METHOD_POST, u"", u"", u"ua",
              "POST /a?b=1#f HTTP/1.0\r\nHost: Example.COM\r\nUser-Agent: ua\r\n"
              "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 0\r\n\r\n"},
             {2, u"x", u"r", u"ua", ""},
         }) {
        EXPECT_EQ(BuildRequest(c.method, link, c.postData, c.referer, c.userAgent), c.expected);
    }
}

TEST(BuildRequest, SendsTextOutsideAsciiAsUtf8)
{
    const LinkParts link{u"\u8BC1\u4E66.example", 80, u"\u00E9"};
    EXPECT_EQ(BuildRequest(METHOD_GET, link, u"", u"", u"ua"),
              "GET /\xC3\xA9 HTTP/1.0\r\nHost: \xE8\xAF\x81\xE4\xB9\xA6.example\r\nUser-Agent: ua\r\n"
              "Connection: close\r\n\r\n");
}

TEST(BuildRequest, EscapesControlsAndSpacesOfThePathAndTheReferer)
{
    const LinkParts link{u"h", 80, u"a b\r\nX: 1\t\x7F\x01?q=~%20\u00E9"};
    EXPECT_EQ(BuildRequest(METHOD_GET, link, u"", u"http://r/\r\nX: y", u"ua"),
              "GET /a%20b%0D%0AX:%201%09%7F%01?q=~%20\xC3\xA9 HTTP/1.0\r\nHost: h\r\nUser-Agent: ua\r\n"
              "Referer: http://r/%0D%0AX:%20y\r\nConnection: close\r\n\r\n");
}

}  // namespace
