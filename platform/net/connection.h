// platform/net — client connections: plain TCP (every address of a host, IPv6 and IPv4), TLS over
// it (OpenSSL, the peer verified against the system's trust store), and proxies (plain requests
// sent to the proxy, TLS through a CONNECT tunnel).
//
// Contract of every connection: Send hands over every byte and never raises SIGPIPE. Receives
// report a count (> 0), 0 once the peer has ended the stream, or a negative value:
// CONNECTION_RESET when the peer reset it, CONNECTION_ERROR for any other failure, or
// CONNECTION_TIMED_OUT for a bounded wait that saw no data. Poll never waits. A connection is
// closed when its owner lets it go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class PollState { NothingPending, DataAvailable, Closed };

inline constexpr std::ptrdiff_t CONNECTION_ERROR = -1;
inline constexpr std::ptrdiff_t CONNECTION_TIMED_OUT = -2;
inline constexpr std::ptrdiff_t CONNECTION_RESET = -3;

// The operations a reader of a response needs, whatever carries the bytes.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    virtual ~Connection() = default;

    virtual bool IsOpen() const = 0;
    // Every byte is handed over; the count sent, or CONNECTION_ERROR when the connection failed.
    virtual std::ptrdiff_t Send(std::string_view bytes) = 0;
    // Blocks until at least one byte has arrived or the stream has ended.
    virtual std::ptrdiff_t Receive(char* buffer, std::size_t size) = 0;
    // Like Receive, but gives up with CONNECTION_TIMED_OUT after waitMs without data.
    virtual std::ptrdiff_t ReceiveWithin(char* buffer, std::size_t size, std::int32_t waitMs) = 0;
    // A failed connection counts as closed.
    virtual PollState Poll() = 0;
    virtual void Close() = 0;

protected:
    Connection(Connection&&) = default;
    Connection& operator=(Connection&&) = default;
};
