#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tools/demo-site/demo_site.h"
#include "tools/demo-site/responses.h"

namespace {

using Clock = std::chrono::steady_clock;

// A client gets this long, in all, to deliver its request head; this bounds how long a silent or
// trickling client can hold its thread.
constexpr auto REQUEST_HEAD_TIME = std::chrono::seconds(5);
constexpr std::size_t MAX_REQUEST_HEAD_BYTES = 8192;
constexpr time_t SEND_TIMEOUT_SECONDS = 5;
// Long enough for a client that reads until the close and then lingers on its own before closing.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);
constexpr std::size_t MAX_DRAIN_BYTES = 65536;

bool WaitReadable(int socketFd, Clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{socketFd, POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Receives once into `bytes`; false when the peer closed, failed or stayed silent past `deadline`.
bool ReceiveSome(int socketFd, Clock::time_point deadline, std::string& bytes)
{
    char buffer[2048];
    while (WaitReadable(socketFd, deadline)) {
        ssize_t count = ::recv(socketFd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(count));
        return true;
    }
    return false;
}

enum class HeadOutcome { Complete, TooLarge, Abandoned };

HeadOutcome ReadRequestHead(int socketFd, std::string& head)
{
    const auto deadline = Clock::now() + REQUEST_HEAD_TIME;
    while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        if (head.size() > MAX_REQUEST_HEAD_BYTES) return HeadOutcome::TooLarge;
        if (!ReceiveSome(socketFd, deadline, head)) return HeadOutcome::Abandoned;
    }
    return HeadOutcome::Complete;
}

struct RequestLine {
    std::string_view method;
    std::string_view target;
};

std::optional<RequestLine> ParseRequestLine(std::string_view head)
{
    std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) return std::nullopt;
    std::string_view target = line.substr(space + 1);
    target = target.substr(0, target.find(' '));
    if (target.empty()) return std::nullopt;
    return RequestLine{line.substr(0, space), target};
}

// Each address is a site of its own; the address the client reached decides, not its Host header.
std::optional<std::filesystem::path> SiteRootOf(int socketFd, const std::filesystem::path& root)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
    char address[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address) == nullptr) return std::nullopt;
    std::error_code error;
    std::filesystem::path siteRoot = std::filesystem::canonical(root / address, error);
    if (error) return std::nullopt;
    return siteRoot;
}

void Respond(int socketFd, std::string_view head, const std::filesystem::path& root)
{
    auto request = ParseRequestLine(head);
    if (!request) {
        SendStatusPage(socketFd, 400, "Bad Request", false);
        return;
    }
    bool headOnly = request->method == "HEAD";
    if (request->method != "GET" && !headOnly) {
        SendStatusPage(socketFd, 405, "Method Not Allowed", false);
        return;
    }
    auto siteRoot = SiteRootOf(socketFd, root);
    auto file = siteRoot ? ResolveRequestPath(*siteRoot, request->target) : std::nullopt;
    if (!file) {
        SendStatusPage(socketFd, 404, "Not Found", headOnly);
        return;
    }
    SendFileResponse(socketFd, *file, headOnly);
}

// Closing with unread request bytes pending would reset the connection and could destroy the
// response before the client has read it: the write side is shut first and the rest drained.
void DrainUntilClosed(int socketFd)
{
    ::shutdown(socketFd, SHUT_WR);
    const auto deadline = Clock::now() + DRAIN_TIME;
    std::string drained;
    while (drained.size() < MAX_DRAIN_BYTES && ReceiveSome(socketFd, deadline, drained)) {}
}

}  // namespace

void ServeConnection(UniqueFd client, const std::filesystem::path& root)
{
    timeval sendTimeout{SEND_TIMEOUT_SECONDS, 0};
    ::setsockopt(client.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

    std::string head;
    switch (ReadRequestHead(client.Get(), head)) {
        case HeadOutcome::Abandoned:
            return;
        case HeadOutcome::TooLarge:
            SendStatusPage(client.Get(), 400, "Bad Request", false);
            break;
        case HeadOutcome::Complete:
            Respond(client.Get(), head, root);
            break;
    }
    DrainUntilClosed(client.Get());
}
