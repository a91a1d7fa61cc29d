// A TCP client connection over POSIX sockets (the contract of connection.h).
//
// A host is resolved to all its addresses, IPv6 and IPv4, which are tried in the order the
// resolver gives them until one connects; an address that refuses or does not answer in its share
// of the time moves on to the next. An address literal is used as it is (an IPv6 one without its
// brackets); a name is handed over as UTF-8.
#pragma once

#include "platform/net/connection.h"
#include "platform/text/text.h"

// Why a connection could not be opened.
enum class TcpOpenFailure { None, PortOutOfRange, CannotResolve, Refused, TimedOut, Other };

class TcpConnection final : public Connection {
public:
    TcpConnection() = default;
    // Takes over the socket handle (a negative one means not open).
    explicit TcpConnection(int socketHandle) : socketHandle_(socketHandle) {}
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    ~TcpConnection() override;

    bool IsOpen() const override { return socketHandle_ >= 0; }
    std::ptrdiff_t Send(std::string_view bytes) override;
    std::ptrdiff_t Receive(char* buffer, std::size_t size) override;
    std::ptrdiff_t ReceiveWithin(char* buffer, std::size_t size, std::int32_t waitMs) override;
    PollState Poll() override;
    void Close() override;

    // For a layer spoken over this connection (TLS), which reads and writes the socket itself.
    int SocketHandle() const { return socketHandle_; }

private:
    int socketHandle_ = -1;
};

// A connection to host:port, or a connection that is not open when the name does not resolve,
// every address refuses, or timeoutMs pass first; `failure`, when given, receives the reason
// (that of the last address tried).
TcpConnection OpenTcpConnection(TextView host, std::int32_t port, std::int32_t timeoutMs,
                                TcpOpenFailure* failure = nullptr);
