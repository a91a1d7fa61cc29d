#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/net/tls_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// OpenSSL writes to the socket without MSG_NOSIGNAL, so a peer that has gone would raise SIGPIPE
// and end the process. While one is held, SIGPIPE is blocked on this thread, and one that the
// write raised is taken away before it is unblocked; the write itself fails with EPIPE.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    }
    ~SigpipeHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec noWait{0, 0};
            sigtimedwait(&pipeOnly_, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipeOnly_;
    sigset_t previous_;
    bool wasPending_ = false;
};

bool IsAddressLiteral(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Waits until the socket can do what OpenSSL wants of it; false when waitMs passed first (a
// negative waitMs waits as long as it takes).
bool AwaitSocket(int socketHandle, int wanted, std::int32_t waitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int timeout = -1;
        if (waitMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd entry{socketHandle, static_cast<short>(wanted == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // let OpenSSL meet the error
    }
}

std::int32_t MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::int32_t>(left) : 0;
}

// The library's own words for why the handshake failed, or what the socket said.
std::string HandshakeProblem(int error)
{
    if (const unsigned long code = ERR_peek_last_error(); code != 0) {
        if (const char* reason = ERR_reason_error_string(code))
            return "TLS handshake failed (" + std::string(reason) + ")";
    }
    if (error == SSL_ERROR_SYSCALL && errno == ECONNRESET) return "TLS handshake failed (connection reset)";
    return "TLS handshake failed (closed by the peer)";
}

TlsPeer PeerOf(SSL* ssl)
{
    TlsPeer peer;
    peer.protocol = SSL_get_version(ssl);
    if (X509* certificate = SSL_get0_peer_certificate(ssl)) {
        peer.subject = NameText(X509_get_subject_name(certificate));
        peer.issuer = NameText(X509_get_issuer_name(certificate));
        peer.expires = DateText(X509_get0_notAfter(certificate));
    }
    return peer;
}

// Sets up the connection's state: who the peer must be and where the verification notes a problem.
SslHandle NewSession(SSL_CTX* context, int socketHandle, const std::string& host)
{
    SslHandle ssl(SSL_new(context));
    if (!ssl || SSL_set_fd(ssl.get(), socketHandle) != 1 || !PrepareProblemRecord(ssl.get())) return nullptr;
    if (IsAddressLiteral(host)) {
        // An address is checked against the certificate's addresses and never sent as a name.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1) return nullptr;
    } else {
        SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl.get(), host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1)
            return nullptr;
    }
    return ssl;
}

}  // namespace

TlsStart StartTls(TcpConnection transport, TextView host, const TlsTrust& trust, std::int32_t timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    TlsStart start;
    SSL_CTX* context = VerifyingContext(trust.cafile, start.problem);
    if (context == nullptr) {
        start.failure = TlsFailure::TrustStore;
        return start;
    }
    const int socketHandle = transport.SocketHandle();
    const int flags = fcntl(socketHandle, F_GETFL);
    auto session = std::make_unique<TlsConnection::Session>();
    // The socket does not block from here on, so that a record that comes in pieces never holds a
    // bounded wait past its bound.
    if (flags >= 0 && fcntl(socketHandle, F_SETFL, flags | O_NONBLOCK) == 0)
        session->ssl = NewSession(context, socketHandle, TextToUtf8(host));
    if (!session->ssl) {
        start.failure = TlsFailure::Handshake;
        start.problem = "TLS cannot be set up";
        return start;
    }
    ERR_clear_error();
    const SigpipeHeld sigpipeHeld;
    for (;;) {
        const int result = SSL_connect(session->ssl.get());
        if (result == 1) break;
        const int error = SSL_get_error(session->ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (AwaitSocket(socketHandle, error, MsLeft(deadline)) && MsLeft(deadline) > 0) continue;
            start.failure = TlsFailure::TimedOut;
            return start;
        }
        const CertificateProblem& problem = CertificateProblemOf(session->ssl.get());
        if (problem.code != X509_V_OK) {
            start.failure = TlsFailure::Certificate;
            start.problem = CertificateProblemText(problem);
            start.certificate = CertificateRefusalOf(problem);
        } else {
            start.failure = TlsFailure::Handshake;
            start.problem = HandshakeProblem(error);
        }
        session->failed = true;
        return start;
    }
    start.connection = std::make_unique<TlsConnection>(std::move(transport), std::move(session));
    return start;
}

TlsConnection::TlsConnection(TcpConnection transport, std::unique_ptr<Session> session)
    : transport_(std::move(transport)), session_(std::move(session)), peer_(PeerOf(session_->ssl.get()))
{
}

TlsConnection::~TlsConnection()
{
    Close();
}

bool TlsConnection::IsOpen() const
{
    return session_ != nullptr && transport_.IsOpen();
}

void TlsConnection::Close()
{
    if (session_ && !session_->failed) {
        // The close_notify is sent if the socket takes it at once; its answer is not waited for.
        ERR_clear_error();
        const SigpipeHeld sigpipeHeld;
        SSL_shutdown(session_->ssl.get());
    }
    session_.reset();
    transport_.Close();
}

std::ptrdiff_t TlsConnection::Send(std::string_view bytes)
{
    if (!IsOpen() || session_->failed) return CONNECTION_ERROR;
    if (bytes.empty()) return 0;
    const SigpipeHeld sigpipeHeld;
    for (;;) {
        ERR_clear_error();
        std::size_t written = 0;
        // Without partial writes, a write that succeeds has taken every byte.
        if (SSL_write_ex(session_->ssl.get(), bytes.data(), bytes.size(), &written) == 1)
            return static_cast<std::ptrdiff_t>(bytes.size());
        const int error = SSL_get_error(session_->ssl.get(), 0);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            session_->failed = true;
            return CONNECTION_ERROR;
        }
        AwaitSocket(transport_.SocketHandle(), error, -1);
    }
}

std::ptrdiff_t TlsConnection::Read(char* buffer, std::size_t size, std::int32_t waitMs, bool peek)
{
    if (!IsOpen() || session_->failed) return CONNECTION_ERROR;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    // A read that goes to the socket may answer the peer (a key update) as well.
    std::optional<SigpipeHeld> sigpipeHeld;
    if (SSL_pending(session_->ssl.get()) == 0) sigpipeHeld.emplace();
    for (;;) {
        ERR_clear_error();
        std::size_t count = 0;
        const int result = peek ? SSL_peek_ex(session_->ssl.get(), buffer, size, &count)
                                : SSL_read_ex(session_->ssl.get(), buffer, size, &count);
        if (result == 1) return static_cast<std::ptrdiff_t>(count);
        const int error = SSL_get_error(session_->ssl.get(), 0);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // A record may come in pieces, or be no data at all (a session ticket): wait again.
            const std::int32_t left = waitMs < 0 ? -1 : MsLeft(deadline);
            if (left == 0 || !AwaitSocket(transport_.SocketHandle(), error, left)) return CONNECTION_TIMED_OUT;
            continue;
        }
        session_->failed = true;
        if (error == SSL_ERROR_SYSCALL && errno == ECONNRESET) return CONNECTION_RESET;
        return CONNECTION_ERROR;
    }
}

std::ptrdiff_t TlsConnection::Receive(char* buffer, std::size_t size)
{
    return Read(buffer, size, -1, false);
}

std::ptrdiff_t TlsConnection::ReceiveWithin(char* buffer, std::size_t size, std::int32_t waitMs)
{
    return Read(buffer, size, std::max(waitMs, 0), false);
}

PollState TlsConnection::Poll()
{
    if (!IsOpen() || session_->failed) return PollState::Closed;
    if (SSL_pending(session_->ssl.get()) > 0) return PollState::DataAvailable;
    // A peek takes in what the socket holds without giving it away: data, the end, or a record
    // that is not data (nothing pending then).
    char probe;
    const std::ptrdiff_t count = Read(&probe, 1, 0, true);
    if (count > 0) return PollState::DataAvailable;
    if (count == CONNECTION_TIMED_OUT) return PollState::NothingPending;
    return PollState::Closed;
}
