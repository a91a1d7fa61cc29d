#include <chrono>

#include "platform/net/open.h"
#include "platform/net/proxy_tunnel.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int32_t MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::int32_t>(left) : 0;
}

OpenFailure OpenFailureOf(TcpOpenFailure failure)
{
    switch (failure) {
        case TcpOpenFailure::None:
            return OpenFailure::None;
        case TcpOpenFailure::PortOutOfRange:
            return OpenFailure::PortOutOfRange;
        case TcpOpenFailure::CannotResolve:
            return OpenFailure::CannotResolve;
        case TcpOpenFailure::Refused:
            return OpenFailure::Refused;
        case TcpOpenFailure::TimedOut:
            return OpenFailure::TimedOut;
        case TcpOpenFailure::Other:
            break;
    }
    return OpenFailure::Other;
}

OpenFailure OpenFailureOf(TlsFailure failure)
{
    switch (failure) {
        case TlsFailure::None:
            return OpenFailure::None;
        case TlsFailure::Certificate:
            return OpenFailure::Certificate;
        case TlsFailure::TimedOut:
            return OpenFailure::TimedOut;
        case TlsFailure::TrustStore:
            return OpenFailure::TrustStore;
        case TlsFailure::Handshake:
            break;
    }
    return OpenFailure::Handshake;
}

}  // namespace

Text HostInUrl(TextView host)
{
    if (host.find(u':') == TextView::npos) return Text(host);
    return u"[" + Text(host) + u"]";
}

OpenedConnection OpenConnection(const Destination& destination, const std::optional<ProxyServer>& proxy,
                                const TlsTrust& trust, std::int32_t timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    OpenedConnection opened;
    // The site's port is checked even when a proxy is asked for it.
    TcpOpenFailure tcpFailure = TcpOpenFailure::PortOutOfRange;
    TcpConnection transport;
    if (destination.port >= 1 && destination.port <= 65535) {
        transport = proxy ? OpenTcpConnection(Utf8ToText(proxy->host), proxy->port, timeoutMs, &tcpFailure)
                          : OpenTcpConnection(destination.host, destination.port, timeoutMs, &tcpFailure);
    }
    if (!transport.IsOpen()) {
        opened.failure = OpenFailureOf(tcpFailure);
        opened.atProxy = proxy.has_value() && tcpFailure != TcpOpenFailure::PortOutOfRange;
        return opened;
    }
    if (!destination.secure) {
        opened.connection = std::make_unique<TcpConnection>(std::move(transport));
        return opened;
    }
    if (proxy) {
        const TunnelResult tunnel = OpenTunnel(transport, destination, *proxy, MsLeft(deadline));
        if (tunnel.failure != OpenFailure::None) {
            opened.failure = tunnel.failure;
            opened.atProxy = true;
            opened.problem = tunnel.problem;
            return opened;
        }
    }
    TlsStart tls = StartTls(std::move(transport), destination.host, trust, MsLeft(deadline));
    if (!tls.connection) {
        opened.failure = OpenFailureOf(tls.failure);
        opened.problem = std::move(tls.problem);
        opened.certificate = std::move(tls.certificate);
        return opened;
    }
    opened.tls = tls.connection->Peer();
    opened.connection = std::move(tls.connection);
    return opened;
}
