#include "tests/support/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int STOP_CHECK_MS = 20;

int ListenOnLoopback(std::int32_t& port)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();  // a test without its server cannot say anything
    }
    port = ntohs(address.sin_port);
    return listener;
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
    const std::size_t at = lower.find("\r\ncontent-length:");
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
ServerStep DripBytes(std::string bytes, int pauseMs)
{
    return {ServerStep::Kind::Drip, std::move(bytes), pauseMs};
}
ServerStep ResetConnection()
{
    return {ServerStep::Kind::Reset, {}};
}

LoopbackServer::LoopbackServer(std::vector<ServerStep> script)
    : script_(std::move(script)), listener_(ListenOnLoopback(port_)), thread_([this] { Serve(); })
{
}

LoopbackServer::~LoopbackServer()
{
    stopping_ = true;
    thread_.join();
    close(listener_);
}

std::string LoopbackServer::Request(std::size_t index)
{
    std::unique_lock lock(mutex_);
    requestCame_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() > index; });
    return index < requests_.size() ? requests_[index] : std::string();
}

void LoopbackServer::Serve()
{
    while (!Stopping()) {
        if (!Readable(listener_, STOP_CHECK_MS)) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        close(client);
    }
}

void LoopbackServer::Pause(int milliseconds) const
{
    for (int waited = 0; waited < milliseconds && !Stopping(); waited += STOP_CHECK_MS) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(STOP_CHECK_MS, milliseconds - waited)));
    }
}

void LoopbackServer::Answer(int client)
{
    // The whole request is read first: closing on unread bytes would reset the connection.
    std::string request;
    std::size_t headEnd;
    char buffer[4096];
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos ||
           request.size() < headEnd + 4 + DeclaredBodyLength(request.substr(0, headEnd + 2))) {
        if (Stopping()) return;
        if (!Readable(client, STOP_CHECK_MS)) continue;
        const ssize_t count = recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    requestCame_.notify_all();

    for (const ServerStep& step : script_) {
        switch (step.kind) {
            case ServerStep::Kind::Send:
                if (send(client, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) return;
                break;
            case ServerStep::Kind::Pause:
                Pause(step.pauseMs);
                break;
            case ServerStep::Kind::Drip:
                for (const char byte : step.bytes) {
                    Pause(step.pauseMs);
                    if (Stopping() || send(client, &byte, 1, MSG_NOSIGNAL) < 0) return;
                }
                break;
            case ServerStep::Kind::Reset: {
                // Closing with a zero linger time sends a reset instead of the orderly end.
                const linger abort{1, 0};
                setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                return;
            }
            case ServerStep::Kind::HoldOpen:
                while (!Stopping()) {
                    if (Readable(client, STOP_CHECK_MS) && recv(client, buffer, sizeof buffer, 0) <= 0) return;
                }
                break;
            case ServerStep::Kind::SendForever:
                while (!Stopping() && send(client, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) >= 0) {}
                return;
        }
    }
}

std::int32_t UnusedLoopbackPort()
{
    std::int32_t port = 0;
    close(ListenOnLoopback(port));
    return port;
}
