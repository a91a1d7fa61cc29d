#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/tcp.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t HIGHEST_PORT = 65535;

TcpOpenFailure ConnectFailureOf(int error)
{
    if (error == 0) return TcpOpenFailure::None;
    if (error == ECONNREFUSED) return TcpOpenFailure::Refused;
    if (error == ETIMEDOUT) return TcpOpenFailure::TimedOut;
    return TcpOpenFailure::Other;
}

struct AddressListRelease {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListRelease>;

// Every stream address of host, in the resolver's order; none when it does not resolve.
AddressList Resolve(const std::string& host, std::int32_t port)
{
    if (host.empty() || host.find('\0') != std::string::npos) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return nullptr;
    return AddressList(found);
}

std::int64_t MsUntil(Clock::time_point deadline)
{
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// Waits for a non-blocking connect to finish until the deadline; None when it succeeded.
TcpOpenFailure AwaitConnect(int socketHandle, Clock::time_point deadline)
{
    for (;;) {
        const std::int64_t left = MsUntil(deadline);
        if (left <= 0) return TcpOpenFailure::TimedOut;
        pollfd entry{socketHandle, POLLOUT, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return TcpOpenFailure::TimedOut;
        if (ready < 0) return TcpOpenFailure::Other;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socketHandle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return TcpOpenFailure::Other;
        return ConnectFailureOf(error);
    }
}

// One address tried until the deadline: an open, blocking connection, or why not.
TcpConnection ConnectTo(const addrinfo& address, Clock::time_point deadline, TcpOpenFailure& failure)
{
    failure = TcpOpenFailure::Other;
    TcpConnection connection(socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!connection.IsOpen()) return {};
    const int socketHandle = connection.SocketHandle();
    if (connect(socketHandle, address.ai_addr, address.ai_addrlen) == 0) {
        failure = TcpOpenFailure::None;
    } else if (errno != EINPROGRESS && errno != EINTR) {
        failure = ConnectFailureOf(errno);
    } else {
        failure = AwaitConnect(socketHandle, deadline);
    }
    if (failure != TcpOpenFailure::None) return {};
    // Receives and sends block from here on; bounded waits poll first.
    const int flags = fcntl(socketHandle, F_GETFL);
    if (flags < 0 || fcntl(socketHandle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = TcpOpenFailure::Other;
        return {};
    }
    return connection;
}

TcpConnection OpenOrSayWhy(TextView host, std::int32_t port, std::int32_t timeoutMs, TcpOpenFailure& failure)
{
    // A port outside the 16-bit range would silently wrap to another service.
    if (port < 1 || port > HIGHEST_PORT) {
        failure = TcpOpenFailure::PortOutOfRange;
        return {};
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const AddressList addresses = Resolve(TextToUtf8(host), port);
    if (!addresses) {
        failure = TcpOpenFailure::CannotResolve;
        return {};
    }
    std::vector<const addrinfo*> candidates;
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next)
        candidates.push_back(address);
    failure = TcpOpenFailure::Other;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // Each address gets an equal share of the time left, so one that never answers leaves the
        // others their turn; the last one gets all that is left.
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            failure = TcpOpenFailure::TimedOut;
            break;
        }
        const auto share = left / static_cast<Clock::rep>(candidates.size() - index);
        TcpConnection connection = ConnectTo(*candidates[index], Clock::now() + share, failure);
        if (connection.IsOpen()) return connection;
    }
    return {};
}

}  // namespace

TcpConnection OpenTcpConnection(TextView host, std::int32_t port, std::int32_t timeoutMs, TcpOpenFailure* failure)
{
    TcpOpenFailure why = TcpOpenFailure::None;
    TcpConnection connection = OpenOrSayWhy(host, port, timeoutMs, why);
    if (failure != nullptr) *failure = why;
    return connection;
}
