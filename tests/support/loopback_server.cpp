/*
 * Plays the same script to each client that connects, on one background thread, so that tests can
 * meet slow, cut or endless answers. Serve accepts a connection, Answer does the TLS handshake if
 * there is a context, and RunScript reads the request, stores it under the mutex, wakes those
 * waiting in Request and then performs the steps in order. PeerStream hides whether bytes pass
 * through OpenSSL or the bare socket. Pauses and polls are cut into short slices that look at the
 * stop flag, which the destructor sets before it joins the thread.
 */
#include "tests/support/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The slice, in milliseconds, after which a poll or a pause looks at the stop flag again.
constexpr int STOP_CHECK_MS = 20;

int ListenOnLoopback(std::int32_t& port, bool ipv6 = false)
{
    const int listener = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Large enough for either family. The port stays 0, so bind lets the kernel choose one.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    // getsockname must follow bind: it overwrites address with the port chosen, which is in
    // network byte order until ntohs below.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();  // a test without its server cannot say anything
    }
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                      : reinterpret_cast<sockaddr_in&>(address).sin_port);
    return listener;
}

// The server's TLS context for the identity; null for a plain server.
SSL_CTX* ServerContext(const ServerOptions& options)
{
    if (!options.tls) return nullptr;
    // A client that goes away while the server writes must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // The length -1 makes OpenSSL read up to the terminating NUL. The BIO uses the string's own
    // memory, so the options must outlive it, as they do within this function.
    BIO* certificate = BIO_new_mem_buf(options.tls->certificatePem.data(), -1);
    BIO* key = BIO_new_mem_buf(options.tls->keyPem.data(), -1);
    X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
    EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    if (context == nullptr || x509 == nullptr || privateKey == nullptr || SSL_CTX_use_certificate(context, x509) != 1 ||
        SSL_CTX_use_PrivateKey(context, privateKey) != 1)
        std::abort();
    // The context holds its own references to the certificate and the key, so these can be
    // released. The context itself goes to the caller, and the server's destructor frees it.
    X509_free(x509);
    EVP_PKEY_free(privateKey);
    BIO_free(certificate);
    BIO_free(key);
    return context;
}

// True when the socket became readable within waitMs.
bool Readable(int socketHandle, int waitMs)
{
    pollfd entry{socketHandle, POLLIN, 0};
    return poll(&entry, 1, waitMs) > 0;
}

std::size_t DeclaredBodyLength(const std::string& head)
{
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading CR LF keeps the match at the start of a header line, and searching the lowered
    // copy makes the name's case irrelevant.
    const std::size_t at = lower.find("\r\ncontent-length:");
    // 17 is the length of the text searched for: CR LF and the 15 characters of "content-length:".
    // strtoul skips the space after it and stops at the line's end.
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

ServerStep SendBytes(std::string bytes)
{
    return {ServerStep::Kind::Send, std::move(bytes)};
}
ServerStep PauseFor(int milliseconds)
{
    return {ServerStep::Kind::Pause, {}, milliseconds};
}
ServerStep HoldOpen()
{
    return {ServerStep::Kind::HoldOpen, {}};
}
ServerStep SendForever(std::string bytes)
{
    return {ServerStep::Kind::SendForever, std::move(bytes)};
}
// The pause is counted per byte: 10 bytes at 50 ms take about half a second.
ServerStep DripBytes(std::string bytes, int pauseMs)
{
    return {ServerStep::Kind::Drip, std::move(bytes), pauseMs};
}
ServerStep ResetConnection()
{
    return {ServerStep::Kind::Reset, {}};
}

// The bytes of one connection, plain or over TLS.
struct PeerStream {
    int socket;
    SSL* ssl = nullptr;

    // OpenSSL may already hold decrypted bytes that it took from the socket, and poll cannot see
    // those, so they are asked for first.
    bool Readable(int waitMs) const { return (ssl != nullptr && SSL_pending(ssl) > 0) || ::Readable(socket, waitMs); }
    long Receive(char* buffer, std::size_t size) const
    {
        return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : recv(socket, buffer, size, 0);
    }
    // The plain path suppresses SIGPIPE per call; SSL_write has no such flag and relies on
    // ServerContext having ignored the signal. An empty TLS send counts as done without calling
    // SSL_write.
    long Send(const char* bytes, std::size_t size) const
    {
        if (ssl) return size == 0 ? 0 : SSL_write(ssl, bytes, static_cast<int>(size));
        return send(socket, bytes, size, MSG_NOSIGNAL);
    }
};

// The thread is the last member to be initialised, so Serve finds the script, the context, the
// listener and the mutex ready.
LoopbackServer::LoopbackServer(std::vector<ServerStep> script, const ServerOptions& options)
    : script_(std::move(script)),
      tlsContext_(ServerContext(options)),
      listener_(ListenOnLoopback(port_, options.ipv6)),
      thread_([this] { Serve(); })
{
}

LoopbackServer::~LoopbackServer()
{
    // The thread uses the listener and the context, so it must have ended before either is
    // released. For a plain server the context is null, which SSL_CTX_free accepts.
    stopping_ = true;
    thread_.join();
    close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
}

std::string LoopbackServer::Request(std::size_t index)
{
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so a request that is already there returns at once;
    // index 1 needs two stored requests. The lock is released during the wait, which lets
    // RunScript store one.
    requestCame_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() > index; });
    return index < requests_.size() ? requests_[index] : std::string();
}

std::size_t LoopbackServer::RequestCount()
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::Serve()
{
    while (!Stopping()) {
        if (!Readable(listener_, STOP_CHECK_MS)) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        // Ends the connection however Answer returned. After a Reset step this close is what sends
        // the reset.
        close(client);
    }
}

void LoopbackServer::Pause(int milliseconds) const
{
    for (int waited = 0; waited < milliseconds && !Stopping(); waited += STOP_CHECK_MS) {
        // The last slice is shortened to fit: 50 ms is slept as 20, 20 and 10.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(STOP_CHECK_MS, milliseconds - waited)));
    }
}

void LoopbackServer::Answer(int client)
{
    PeerStream peer{client};
    if (tlsContext_ != nullptr) {
        // A client that refuses the certificate ends the handshake; one that says nothing must
        // not hold the server.
        const timeval bound{5, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        peer.ssl = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
        // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open, and Serve closes
        // it.
        SSL_set_fd(peer.ssl, client);
        if (SSL_accept(peer.ssl) != 1) {
            SSL_free(peer.ssl);
            return;
        }
    }
    RunScript(peer);
    if (peer.ssl != nullptr) {
        // Tells the client that the TLS stream ends in order; after a Reset step the quiet mode
        // set there keeps this silent.
        SSL_shutdown(peer.ssl);
        SSL_free(peer.ssl);
    }
}

void LoopbackServer::RunScript(PeerStream& peer)
{
    // The whole request is read first: closing on unread bytes would reset the connection.
    std::string request;
    std::size_t headEnd;
    char buffer[4096];
    // headEnd is set by the first half before the second half uses it. With the empty line found
    // at 50 and a declared length of 10, the loop reads until 64 bytes are there.
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos ||
           request.size() < headEnd + 4 + DeclaredBodyLength(request.substr(0, headEnd + 2))) {
        if (Stopping()) return;
        if (!peer.Readable(STOP_CHECK_MS)) continue;
        const long count = peer.Receive(buffer, sizeof buffer);
        // A client that stops sending early still has its partial request stored and the script
        // played.
        if (count <= 0) break;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    requestCame_.notify_all();

    for (const ServerStep& step : script_) {
        switch (step.kind) {
            case ServerStep::Kind::Send:
                if (peer.Send(step.bytes.data(), step.bytes.size()) < 0) return;
                break;
            case ServerStep::Kind::Pause:
                Pause(step.pauseMs);
                break;
            case ServerStep::Kind::Drip:
                for (const char byte : step.bytes) {
                    Pause(step.pauseMs);
                    if (Stopping() || peer.Send(&byte, 1) < 0) return;
                }
                break;
            case ServerStep::Kind::Reset: {
                // Closing with a zero linger time sends a reset instead of the orderly end.
                const linger abort{1, 0};
                setsockopt(peer.socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                // Without this, SSL_shutdown in Answer would still send a closing message ahead of
                // the reset.
                if (peer.ssl != nullptr) SSL_set_quiet_shutdown(peer.ssl, 1);
                return;
            }
            case ServerStep::Kind::HoldOpen:
                while (!Stopping()) {
                    // Whatever the client sends meanwhile is read and dropped; a result of zero or
                    // less means that it has gone.
                    if (peer.Readable(STOP_CHECK_MS) && peer.Receive(buffer, sizeof buffer) <= 0) return;
                }
                break;
            case ServerStep::Kind::SendForever:
                while (!Stopping() && peer.Send(step.bytes.data(), step.bytes.size()) >= 0) {}
                return;
        }
    }
}

std::int32_t UnusedLoopbackPort()
{
    std::int32_t port = 0;
    // Listening first makes the kernel pick a port that is free; closing then gives it up, and no
    // connection was ever accepted on it.
    close(ListenOnLoopback(port));
    return port;
}

std::string HttpAnswer(const std::string& status, const std::string& headers, const std::string& body)
{
    // The length is counted from the body in bytes, so a test that wants a wrong length must build
    // its answer itself.
    return "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}
