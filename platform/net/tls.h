// TLS over a TCP connection (OpenSSL), with the contract of connection.h.
//
// TLS 1.2 or later, with server name indication. The peer's chain and its name (or address) are
// verified against OpenSSL's default trust store, so SSL_CERT_FILE and SSL_CERT_DIR work as
// OpenSSL defines them, plus the roots of the trust's cafile; there is no way to switch the
// verification off. A certificate that is not accepted ends the handshake with a few words that
// say why ("certificate not trusted (self-signed)", "certificate expired on 2025-03-01").
// A peer that ends the stream, with or without a close_notify, reads as closed (0): what the
// stream carried is judged by the protocol above (a Content-Length that was not reached).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/tcp.h"

struct TlsTrust {
    std::string cafile;  // a file of further roots (a department's own); empty for none
};

// What the peer showed, for an administrator: UTF-8 texts.
struct TlsPeer {
    std::string protocol;  // "TLSv1.3"
    std::string subject;   // "CN=cert.example,O=…" (RFC 2253 order)
    std::string issuer;
    std::string expires;  // "2027-05-01"
};

enum class TlsFailure { None, Certificate, Handshake, TimedOut, TrustStore };

// Why the site's certificate was not accepted, with the facts an account of it needs, so that each
// audience can be told in its own words.
struct CertificateRefusal {
    enum class Reason { SelfSigned, UntrustedRoot, UnknownIssuer, OtherHost, Expired, NotYetValid, Revoked, Other };
    Reason reason = Reason::Other;
    bool issuers = false;                 // the issuer's certificate was refused, not the site's own
    std::vector<std::string> names = {};  // OtherHost: the names and addresses it is for
    std::string date = {};                // Expired: its end; NotYetValid: its start ("2025-03-01")
};

class TlsConnection;

struct TlsStart {
    std::unique_ptr<TlsConnection> connection;  // null when the handshake failed
    TlsFailure failure = TlsFailure::None;
    std::string problem;                            // the words of a failure
    std::optional<CertificateRefusal> certificate;  // for a Certificate failure
};

// Speaks TLS to `host` (a name, or an address literal without brackets) over the transport; the
// handshake must end within timeoutMs.
TlsStart StartTls(TcpConnection transport, TextView host, const TlsTrust& trust, std::int32_t timeoutMs);

class TlsConnection final : public Connection {
public:
    struct Session;
    TlsConnection(TcpConnection transport, std::unique_ptr<Session> session);
    ~TlsConnection() override;

    bool IsOpen() const override;
    std::ptrdiff_t Send(std::string_view bytes) override;
    std::ptrdiff_t Receive(char* buffer, std::size_t size) override;
    std::ptrdiff_t ReceiveWithin(char* buffer, std::size_t size, std::int32_t waitMs) override;
    PollState Poll() override;
    void Close() override;

    const TlsPeer& Peer() const { return peer_; }

private:
    // One read, waiting up to waitMs (negative: without a bound); peek leaves the bytes there.
    std::ptrdiff_t Read(char* buffer, std::size_t size, std::int32_t waitMs, bool peek);

    TcpConnection transport_;
    std::unique_ptr<Session> session_;
    TlsPeer peer_;
};
