#include <chrono>

#include "platform/net/proxy_tunnel.h"

namespace {

using Clock = std::chrono::steady_clock;

// A proxy's answer to CONNECT is a status line and a few headers.
constexpr std::size_t ANSWER_LIMIT = 16 * 1024;

bool HoldsControls(TextView text)
{
    for (const char16_t unit : text)
        if (unit < 0x21 || unit == 0x7F) return true;
    return false;
}

std::string ConnectRequest(const Destination& destination, const ProxyServer& proxy)
{
    const std::string authority = TextToUtf8(HostInUrl(destination.host)) + ":" + std::to_string(destination.port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!proxy.authorization.empty()) request += "Proxy-Authorization: " + proxy.authorization + "\r\n";
    return request + "\r\n";
}

// The status line's code and words ("407 Proxy Authentication Required"), or empty.
std::string StatusOf(const std::string& answer)
{
    const std::string line = answer.substr(0, answer.find("\r\n"));
    if (!line.starts_with("HTTP/")) return {};
    const auto space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

}  // namespace

TunnelResult OpenTunnel(TcpConnection& proxyConnection, const Destination& destination, const ProxyServer& proxy,
                        std::int32_t timeoutMs)
{
    TunnelResult result;
    if (HoldsControls(destination.host)) {
        result.failure = OpenFailure::Tunnel;
        result.problem = "the host holds a space or control character";
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (proxyConnection.Send(ConnectRequest(destination, proxy)) < 0) {
        result.failure = OpenFailure::Other;
        return result;
    }
    // Byte by byte, so that nothing of the site's first bytes is taken with the answer.
    std::string answer;
    while (!answer.ends_with("\r\n\r\n")) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        char byte;
        const std::ptrdiff_t count =
            left > 0 ? proxyConnection.ReceiveWithin(&byte, 1, static_cast<std::int32_t>(left)) : CONNECTION_TIMED_OUT;
        if (count == CONNECTION_TIMED_OUT) {
            result.failure = OpenFailure::TimedOut;
            return result;
        }
        if (count <= 0 || answer.size() >= ANSWER_LIMIT) break;
        answer += byte;
    }
    const std::string status = StatusOf(answer);
    if (answer.ends_with("\r\n\r\n") && status.starts_with('2')) return result;
    result.failure = OpenFailure::Tunnel;
    result.problem = status.empty() ? "the proxy ended the tunnel request without an answer"
                                    : "the proxy refused the tunnel: " + status;
    return result;
}
