// A TCP server on 127.0.0.1 (or ::1) that misbehaves on purpose: it takes each connection's
// request, keeps its bytes, and answers by a script of sends, pauses and silences, then closes.
// It may speak TLS with an identity made at test time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_certificates.h"

struct ServerStep {
    enum class Kind { Send, Pause, HoldOpen, SendForever, Drip, Reset };
    Kind kind;
    std::string bytes;
    int pauseMs = 0;
};

ServerStep SendBytes(std::string bytes);
ServerStep PauseFor(int milliseconds);
// Sends nothing more until the client closes or the server stops.
ServerStep HoldOpen();
// Sends the bytes again and again until the client closes or the server stops.
ServerStep SendForever(std::string bytes);
// Sends the bytes one at a time, pausing the given time before each.
ServerStep DripBytes(std::string bytes, int pauseMs);
// Ends the connection with a reset instead of a close; the steps after it are not run.
ServerStep ResetConnection();

struct ServerOptions {
    std::optional<TestIdentity> tls{};  // speak TLS as this identity
    bool ipv6 = false;                  // listen on ::1 instead of 127.0.0.1
};

// Serves connections one after another, each with the same script, until it is destroyed.
// A request is read up to its empty line and the Content-Length bytes after it.
class LoopbackServer {
public:
    explicit LoopbackServer(std::vector<ServerStep> script, const ServerOptions& options = {});
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    std::int32_t Port() const { return port_; }
    // The bytes of the index-th request (0 first), waiting up to 10 s for it; empty if none came.
    std::string Request(std::size_t index = 0);
    // How many requests came so far, without waiting.
    std::size_t RequestCount();

private:
    void Serve();
    void Answer(int client);
    void RunScript(struct PeerStream& peer);
    // Sleeps for the time, or less when the server is stopping.
    void Pause(int milliseconds) const;
    bool Stopping() const { return stopping_.load(); }

    std::vector<ServerStep> script_;
    void* tlsContext_ = nullptr;  // the server's SSL_CTX when it speaks TLS
    std::int32_t port_ = 0;       // before listener_: listening fills it in
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable requestCame_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A loopback port on which nothing listens, so connecting to it is refused.
std::int32_t UnusedLoopbackPort();

// A whole HTTP/1.0 answer: the status line, the header lines given (each ending in CR LF), a
// Content-Length, and the body.
std::string HttpAnswer(const std::string& status, const std::string& headers, const std::string& body);
