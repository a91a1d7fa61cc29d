/*
 * Moves bytes over a TCP socket that one object owns, and turns the outcome of the system calls
 * into byte counts, connection codes and poll states. A handle of -1 means no socket. The
 * receiving paths share one helper that leaves errno as recv set it, so its callers can tell an
 * empty socket from a failure.
 */
#include "platform/net/tcp.h"

#include <cerrno>
#include <chrono>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for the socket to become readable (data, end or error) for at most waitMs; false when
// the time passed first. Interrupted waits resume with the time that is left.
bool WaitReadable(int socketHandle, std::int32_t waitMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Rounded up, so that 0.4 ms left polls for 1 ms; rounding down would give 0 and report
        // the timeout early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{socketHandle, POLLIN, 0};
        // A negative timeout would make poll wait without end, so a passed deadline becomes 0.
        const int ready = poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // let the receive report the error
    }
}

std::ptrdiff_t ReceiveOnce(int socketHandle, char* buffer, std::size_t size, int flags)
{
    for (;;) {
        const ssize_t count = recv(socketHandle, buffer, size, flags);
        if (count >= 0) return count;
        if (errno == ECONNRESET) return CONNECTION_RESET;
        if (errno != EINTR) return CONNECTION_ERROR;
    }
}

}  // namespace

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : socketHandle_(std::exchange(other.socketHandle_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept
{
    if (this != &other) {
        Close();
        socketHandle_ = std::exchange(other.socketHandle_, -1);
    }
    return *this;
}

TcpConnection::~TcpConnection()
{
    Close();
}

void TcpConnection::Close()
{
    // The member is already -1 when close runs, so a second call, or the destructor afterwards,
    // does nothing.
    if (socketHandle_ >= 0) close(std::exchange(socketHandle_, -1));
}

std::ptrdiff_t TcpConnection::Send(std::string_view bytes)
{
    if (!IsOpen()) return CONNECTION_ERROR;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only a part: when 600 of 1000 bytes went, the next round sends 400
        // from offset 600. MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE.
        const ssize_t count = send(socketHandle_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) continue;
            return CONNECTION_ERROR;
        }
        sent += static_cast<std::size_t>(count);
    }
    return static_cast<std::ptrdiff_t>(sent);
}

std::ptrdiff_t TcpConnection::Receive(char* buffer, std::size_t size)
{
    if (!IsOpen()) return CONNECTION_ERROR;
    return ReceiveOnce(socketHandle_, buffer, size, 0);
}

std::ptrdiff_t TcpConnection::ReceiveWithin(char* buffer, std::size_t size, std::int32_t waitMs)
{
    if (!IsOpen()) return CONNECTION_ERROR;
    // Data that is already here costs one call; only an empty socket is waited for.
    const std::ptrdiff_t count = ReceiveOnce(socketHandle_, buffer, size, MSG_DONTWAIT);
    // errno is consulted only beside CONNECTION_ERROR; data, the end (0) and a reset are returned
    // at once.
    if (count != CONNECTION_ERROR || (errno != EAGAIN && errno != EWOULDBLOCK)) return count;
    if (!WaitReadable(socketHandle_, waitMs)) return CONNECTION_TIMED_OUT;
    return ReceiveOnce(socketHandle_, buffer, size, MSG_DONTWAIT);
}

PollState TcpConnection::Poll()
{
    if (!IsOpen()) return PollState::Closed;
    pollfd entry{socketHandle_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // POLLHUP is not tested here, so data that arrived before a hang-up is still found by the peek
    // below.
    if (ready < 0 || (entry.revents & (POLLERR | POLLNVAL)) != 0) return PollState::Closed;
    if (ready == 0) return PollState::NothingPending;
    // Readable means data or the end; a peek tells which without taking anything.
    char probe;
    const std::ptrdiff_t count = ReceiveOnce(socketHandle_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (count > 0) return PollState::DataAvailable;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return PollState::NothingPending;
    return PollState::Closed;
}
