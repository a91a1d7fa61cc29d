// Opening the connection a request travels on: straight to the site or through a proxy, plain or
// TLS. A plain request through a proxy goes to the proxy itself (its sender writes the request's
// target in absolute form); a TLS connection through a proxy is spoken through a CONNECT tunnel,
// and the site's certificate is verified all the same.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/net/proxy.h"
#include "platform/net/tls.h"

enum class OpenFailure {
    None,
    PortOutOfRange,
    CannotResolve,
    Refused,
    TimedOut,
    Other,
    Tunnel,       // the proxy would not open the tunnel
    Certificate,  // the site's certificate was not accepted
    Handshake,    // TLS could not be agreed
    TrustStore,   // the cafile cannot be read
};

struct Destination {
    Text host;  // a name, or an address literal without brackets
    std::int32_t port = 0;
    bool secure = false;  // TLS
};

struct OpenedConnection {
    std::unique_ptr<Connection> connection;  // null when none could be opened
    OpenFailure failure = OpenFailure::None;
    bool atProxy = false;  // the failure is the proxy's, not the site's
    std::string problem;   // the words of a Tunnel, Certificate, Handshake or TrustStore failure
    std::optional<CertificateRefusal> certificate;  // the facts of a Certificate failure
    std::optional<TlsPeer> tls;                     // what the site showed, for a TLS connection
};

// Everything, TLS handshake included, happens within timeoutMs.
OpenedConnection OpenConnection(const Destination& destination, const std::optional<ProxyServer>& proxy,
                                const TlsTrust& trust, std::int32_t timeoutMs);

// The host as it stands in a URL or an authority: an IPv6 literal in brackets.
Text HostInUrl(TextView host);

// What a department sets for its network in certledger.conf: its proxy and its own root.
struct NetworkSettings {
    ProxySettings proxy;
    TlsTrust trust;
};
