// platform/net — a TCP client connection over POSIX sockets.
//
// Contract: IPv4 only. A dotted address is used directly, a name is resolved to its first IPv4
// address (the host is handed over as UTF-8). Connecting gives up after the time-out it is given.
// Sends hand over every byte and never raise SIGPIPE. Receives report a count (> 0), 0 once the
// peer has closed, or a negative value: TCP_RESET when the peer reset the connection, TCP_ERROR
// for any other failure, or TCP_TIMED_OUT for a bounded wait that saw no data. Poll never waits.
// The connection is closed when its owner lets it go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/text.h"

enum class PollState { NothingPending, DataAvailable, Closed };

inline constexpr std::ptrdiff_t TCP_ERROR = -1;
inline constexpr std::ptrdiff_t TCP_TIMED_OUT = -2;
inline constexpr std::ptrdiff_t TCP_RESET = -3;

// Why a connection could not be opened.
enum class TcpOpenFailure { None, PortOutOfRange, CannotResolve, Refused, TimedOut, Other };

class TcpConnection {
public:
    TcpConnection() = default;
    // Takes over the socket handle (a negative one means not open).
    explicit TcpConnection(int socketHandle) : socketHandle_(socketHandle) {}
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    bool IsOpen() const { return socketHandle_ >= 0; }

    // Every byte is handed over; the count sent, or TCP_ERROR when the connection failed.
    std::ptrdiff_t Send(std::string_view bytes);
    // Blocks until at least one byte has arrived or the connection has ended.
    std::ptrdiff_t Receive(char* buffer, std::size_t size);
    // Like Receive, but gives up with TCP_TIMED_OUT after waitMs without data.
    std::ptrdiff_t ReceiveWithin(char* buffer, std::size_t size, std::int32_t waitMs);
    // A socket error counts as closed.
    PollState Poll();
    void Close();

private:
    int socketHandle_ = -1;
};

// A connection to host:port, or a connection that is not open when the name does not resolve,
// the peer refuses, or timeoutMs pass first; `failure`, when given, receives the reason.
TcpConnection OpenTcpConnection(TextView host, std::int32_t port, std::int32_t timeoutMs,
                                TcpOpenFailure* failure = nullptr);
