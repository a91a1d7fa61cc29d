// The CONNECT tunnel through an http proxy, for a TLS connection to the site.
#pragma once

#include "platform/net/open.h"

struct TunnelResult {
    OpenFailure failure = OpenFailure::None;  // Tunnel, TimedOut or Other
    std::string problem;
};

// Asks the proxy for a tunnel to the destination and reads its answer, within timeoutMs; on
// success the connection carries the site's bytes from here on.
TunnelResult OpenTunnel(TcpConnection& proxyConnection, const Destination& destination, const ProxyServer& proxy,
                        std::int32_t timeoutMs);
