#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "tools/demo-site/demo_site.h"

namespace {

// Port 0 lets the kernel choose for the first address only; the others may find that port taken
// by someone else, and then the whole set is tried again.
constexpr int FREE_PORT_ATTEMPTS = 32;
constexpr int LISTEN_BACKLOG = 64;

// Closes `socketFd` without losing the errno of the call that failed.
UniqueFd Failed(UniqueFd& socketFd)
{
    int error = errno;
    socketFd.Reset(-1);
    errno = error;
    return {};
}

UniqueFd Listen(const char* address, int port)
{
    UniqueFd socketFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketFd.IsOpen()) return {};
    int on = 1;
    ::setsockopt(socketFd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &where.sin_addr);
    if (::bind(socketFd.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        return Failed(socketFd);
    }
    if (::listen(socketFd.Get(), LISTEN_BACKLOG) != 0) return Failed(socketFd);
    return socketFd;
}

int BoundPort(const UniqueFd& socketFd)
{
    sockaddr_in where{};
    socklen_t length = sizeof where;
    if (::getsockname(socketFd.Get(), reinterpret_cast<sockaddr*>(&where), &length) != 0) return 0;
    return ntohs(where.sin_port);
}

std::optional<LoopbackListeners> ListenOnAll(int port)
{
    LoopbackListeners listeners;
    for (std::size_t i = 0; i < SITE_ADDRESSES.size(); ++i) {
        listeners.sockets[i] = Listen(SITE_ADDRESSES[i], port);
        if (listeners.sockets[i].IsOpen() && port == 0) port = BoundPort(listeners.sockets[i]);
        if (!listeners.sockets[i].IsOpen() || port == 0) {
            int error = errno;
            for (auto& socketFd : listeners.sockets) socketFd.Reset(-1);
            errno = error;
            return std::nullopt;
        }
    }
    listeners.port = port;
    return listeners;
}

}  // namespace

std::optional<LoopbackListeners> OpenLoopbackListeners(int port)
{
    if (port != 0) return ListenOnAll(port);
    for (int attempt = 0; attempt < FREE_PORT_ATTEMPTS; ++attempt) {
        auto listeners = ListenOnAll(0);
        if (listeners || errno != EADDRINUSE) return listeners;
    }
    return std::nullopt;
}
