// certledger-demo-site run as the demo runs it and spoken to over plain sockets.
#include "tools/demo-site/demo_site.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/support/demo_site_process.h"
#include "tests/support/run_program.h"

namespace {

constexpr const char* DEMO_SITE_PROGRAM = CERTLEDGER_BIN_DIR "/certledger-demo-site";
// Guards only: a broken server fails the test instead of hanging it.
constexpr int GUARD_SECONDS = 10;

UniqueFd ConnectTo(const char* address, int port)
{
    UniqueFd socketFd(::socket(AF_INET, SOCK_STREAM, 0));
    timeval guard{GUARD_SECONDS, 0};
    ::setsockopt(socketFd.Get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &where.sin_addr);
    if (::connect(socketFd.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return {};
    return socketFd;
}

struct Response {
    std::string head;  // status line and header lines, each ending in CR LF
    std::string body;
};

// Sends `request` and reads until the server closes the connection.
Response Exchange(const char* address, int port, const std::string& request)
{
    UniqueFd socketFd = ConnectTo(address, port);
    ::send(socketFd.Get(), request.data(), request.size(), MSG_NOSIGNAL);
    std::string bytes;
    char buffer[4096];
    for (ssize_t count; (count = ::recv(socketFd.Get(), buffer, sizeof buffer, 0)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) return {bytes, ""};
    return {bytes.substr(0, end + 2), bytes.substr(end + 4)};
}

Response Get(const char* address, int port, const std::string& target)
{
    return Exchange(address, port, "GET " + target + " HTTP/1.0\r\nHost: " + address + "\r\nConnection: close\r\n\r\n");
}

std::string StatusLine(const Response& response)
{
    return response.head.substr(0, response.head.find("\r\n"));
}

std::optional<std::string> HeaderValue(const Response& response, const std::string& name)
{
    std::size_t at = response.head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::nullopt;
    std::size_t start = at + name.size() + 4;
    return response.head.substr(start, response.head.find("\r\n", start) - start);
}

class DemoSiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new DemoSiteProcess();
        port = server->Port();
        ASSERT_NE(port, 0) << "the demo site did not start";
    }

    static void TearDownTestSuite()
    {
        EXPECT_EQ(server->Stop(), 0) << "the server does not end cleanly on SIGTERM";
        delete server;
    }

    static inline DemoSiteProcess* server = nullptr;
    static inline int port = 0;
};

struct PageCase {
    const char* address;
    const char* target;
    const char* contentType;
    bool sendsLength;
    bool gbk;
    std::u16string shows;  // a table cell as it stands in the served page
    std::u16string lacks;
};

TEST_F(DemoSiteTest, EachSiteServesItsPageWithItsOwnHeaders)
{
    const PageCase cases[] = {
        {"127.0.0.1", "/cert/verify?no=JD2026-0413", "text/html; charset=GBK", true, true,
         u"<TD class=val width=\"35%\">数字压力计</TD>", u""},
        {"127.0.0.2", "/zs/query.aspx?zsbh=JJL26-00871", "text/html", false, false,
         u"<th scope=\"row\">出厂编号</th>\n                    <td>DT22A1907135</td>", u""},
        // The values arrive later through the script; the served page must not hold them.
        {"127.0.0.3", "/m/cert.html?id=JL-DC-2026-01587", "text/html; charset=utf-8", true, false,
         u"<td id=\"qjmc\"></td>", u"数字多用表"},
        {"127.0.0.3", "/api/cert.json?id=JL-DC-2026-01587", "application/json; charset=utf-8", true, false,
         u"\"qjmc\": \"数字多用表\"", u""},
    };
    for (const PageCase& page : cases) {
        SCOPED_TRACE(std::string(page.address) + page.target);
        Response response = Get(page.address, port, page.target);
        EXPECT_EQ(StatusLine(response), "HTTP/1.0 200 OK");
        EXPECT_EQ(HeaderValue(response, "Content-Type"), page.contentType);
        if (page.sendsLength) {
            EXPECT_EQ(HeaderValue(response, "Content-Length"), std::to_string(response.body.size()));
        } else {
            EXPECT_EQ(HeaderValue(response, "Content-Length"), std::nullopt);
        }
        EXPECT_EQ(HeaderValue(response, "X-Demo-No-Length"), std::nullopt);
        Text body = page.gbk ? AnsiToText(response.body) : Utf8ToText(response.body);
        EXPECT_NE(body.find(page.shows), Text::npos);
        if (!page.lacks.empty()) {
            EXPECT_EQ(body.find(page.lacks), Text::npos);
        }
    }
}

TEST_F(DemoSiteTest, GbkPageHoldsEveryValueInGbkBytes)
{
    Text body = AnsiToText(Get("127.0.0.1", port, "/cert/verify").body);
    for (const char16_t* value : {u"数字压力计", u"YBS-WB (0~2.5)MPa", u"20230817-052", u"JD2026-0413",
                                  u"2026年04月13日", u"2027年04月12日", u"东川市计量检定测试所", u"合格"}) {
        EXPECT_NE(body.find(Text(u">") + value + u"<"), Text::npos) << TextToUtf8(value);
    }
}

TEST_F(DemoSiteTest, RefusesWhatLiesOutsideTheSite)
{
    struct RefusalCase {
        const char* address;
        std::string request;
        const char* status;
    };
    auto get = [](const std::string& target) { return "GET " + target + " HTTP/1.0\r\n\r\n"; };
    // config.ini lies two folders above each site's folder in the build, so an escape would find it.
    const RefusalCase cases[] = {
        {"127.0.0.1", get("/../../config.ini"), "HTTP/1.0 404 Not Found"},
        {"127.0.0.1", get("/%2e%2e/%2E%2E/config.ini"), "HTTP/1.0 404 Not Found"},
        {"127.0.0.1", get("/cert/..%2f..%2f..%2fconfig.ini"), "HTTP/1.0 404 Not Found"},
        {"127.0.0.1", get("//etc/passwd"), "HTTP/1.0 404 Not Found"},
        {"127.0.0.1", get("http://127.0.0.1/cert/verify"), "HTTP/1.0 404 Not Found"},
        {"127.0.0.1", get("/cert/verify.headers"), "HTTP/1.0 404 Not Found"},
        {"127.0.0.1", get("/no/such/page.html"), "HTTP/1.0 404 Not Found"},
        {"127.0.0.2", get("/cert/verify"), "HTTP/1.0 404 Not Found"},  // the page of another site
        {"127.0.0.1", "POST /cert/verify HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed"},
        {"127.0.0.1", get("/" + std::string(20000, 'a')), "HTTP/1.0 400 Bad Request"},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.request.substr(0, 60));
        Response response = Exchange(refusal.address, port, refusal.request);
        EXPECT_EQ(StatusLine(response), refusal.status);
        EXPECT_EQ(response.body.find("[127.0.0.1]"), std::string::npos);
    }
}

TEST_F(DemoSiteTest, SilentClientDoesNotHoldUpOthersAndIsDropped)
{
    UniqueFd silent = ConnectTo("127.0.0.1", port);
    ASSERT_GE(silent.Get(), 0);
    EXPECT_EQ(StatusLine(Get("127.0.0.2", port, "/zs/query.aspx")), "HTTP/1.0 200 OK");
    char byte = 0;
    EXPECT_EQ(::recv(silent.Get(), &byte, 1, 0), 0) << "the server should close a silent connection";
}

TEST_F(DemoSiteTest, NothingListensBeyondTheThreeSiteAddresses)
{
    // A wildcard listener would answer on the rest of 127/8 too.
    std::vector<std::string> others = {"127.0.0.4"};
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, address, sizeof address);
        if (!std::string_view(address).starts_with("127.")) others.emplace_back(address);
    }
    ::freeifaddrs(interfaces);
    for (const std::string& address : others) {
        EXPECT_LT(ConnectTo(address.c_str(), port).Get(), 0) << address;
    }
}

TEST(DemoSiteArgumentsTest, MalformedArgumentsAreAUsageError)
{
    const std::vector<std::string> cases[] = {{"--port"},       {"--port", "http"}, {"--port", "65536"},
                                              {"--port", "-1"}, {"--verbose", "1"}, {"--root", "/no/such/folder"}};
    for (const auto& args : cases) {
        std::vector<std::string> arguments{DEMO_SITE_PROGRAM};
        arguments.insert(arguments.end(), args.begin(), args.end());
        EXPECT_EQ(RunProgram(arguments).exitCode, 2) << args[0];
    }
}

}  // namespace
