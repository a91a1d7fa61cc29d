#include "platform/net/tcp.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::int32_t HIGHEST_PORT = 65535;

TcpOpenFailure ConnectFailureOf(int error)
{
    if (error == 0) return TcpOpenFailure::None;
    if (error == ECONNREFUSED) return TcpOpenFailure::Refused;
    if (error == ETIMEDOUT) return TcpOpenFailure::TimedOut;
    return TcpOpenFailure::Other;
}

// The first IPv4 address of host (a dotted address is taken as it is), or false.
bool ResolveIpv4(const std::string& host, in_addr& address)
{
    if (host.empty() || host.find('\0') != std::string::npos) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// Waits for a non-blocking connect to finish, for at most timeoutMs; None when it succeeded.
TcpOpenFailure AwaitConnect(int socketHandle, std::int32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return TcpOpenFailure::TimedOut;
        pollfd entry{socketHandle, POLLOUT, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return TcpOpenFailure::TimedOut;
        if (ready < 0) return TcpOpenFailure::Other;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socketHandle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return TcpOpenFailure::Other;
        return ConnectFailureOf(error);
    }
}

TcpOpenFailure Connect(int socketHandle, const sockaddr_in& peer, std::int32_t timeoutMs)
{
    if (connect(socketHandle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return TcpOpenFailure::None;
    if (errno != EINPROGRESS && errno != EINTR) return ConnectFailureOf(errno);
    return AwaitConnect(socketHandle, timeoutMs);
}

TcpConnection OpenOrSayWhy(TextView host, std::int32_t port, std::int32_t timeoutMs, TcpOpenFailure& failure)
{
    // A port outside the 16-bit range would silently wrap to another service.
    if (port < 1 || port > HIGHEST_PORT) {
        failure = TcpOpenFailure::PortOutOfRange;
        return {};
    }
    sockaddr_in peer{};
    if (!ResolveIpv4(TextToUtf8(host), peer.sin_addr)) {
        failure = TcpOpenFailure::CannotResolve;
        return {};
    }
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));

    failure = TcpOpenFailure::Other;
    const int socketHandle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    TcpConnection connection(socketHandle);  // owns the handle from here on, on every path
    if (!connection.IsOpen()) return {};
    failure = Connect(socketHandle, peer, timeoutMs);
    if (failure != TcpOpenFailure::None) return {};
    // Receives and sends block from here on; bounded waits poll first.
    const int flags = fcntl(socketHandle, F_GETFL);
    if (flags < 0 || fcntl(socketHandle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = TcpOpenFailure::Other;
        return {};
    }
    return connection;
}

}  // namespace

TcpConnection OpenTcpConnection(TextView host, std::int32_t port, std::int32_t timeoutMs, TcpOpenFailure* failure)
{
    TcpOpenFailure why = TcpOpenFailure::None;
    TcpConnection connection = OpenOrSayWhy(host, port, timeoutMs, why);
    if (failure != nullptr) *failure = why;
    return connection;
}
