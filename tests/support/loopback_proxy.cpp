/*
 * Runs a small HTTP proxy on a background thread. The constructor binds a listening socket and
 * then starts the thread, which accepts one client at a time and finishes with it before taking
 * the next. Each head is read, recorded under the mutex and checked for credentials; then a
 * CONNECT target is tunnelled and an absolute target is rewritten and forwarded. After that, bytes
 * are relayed both ways without being parsed. The polling loops wait in short slices, so that the
 * destructor can set the stop flag and join the thread.
 */
#include "tests/support/loopback_proxy.h"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The longest one poll waits before its loop looks at the stop flag again.
constexpr int STOP_CHECK_MS = 20;

// Closes its descriptor at the end of the scope, so each early return in Handle releases the
// sockets it holds. A negative handle, which ConnectTo gives on failure, is left alone. Copies are
// deleted because two owners would close the same descriptor twice.
class Socket {
public:
    explicit Socket(int handle) : handle_(handle) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket()
    {
        if (handle_ >= 0) close(handle_);
    }
    int Get() const { return handle_; }

private:
    int handle_;
};

bool SendAll(int socketHandle, const std::string& bytes)
{
    // One send call must take all the bytes for this to be true. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE, which would end the test process by default.
    return send(socketHandle, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The request's head, up to and with its empty line; empty when the client went away first.
std::string ReadHead(int client, const std::atomic<bool>& stopping)
{
    std::string head;
    char byte;
    while (!head.ends_with("\r\n\r\n") && !stopping) {
        pollfd entry{client, POLLIN, 0};
        if (poll(&entry, 1, STOP_CHECK_MS) <= 0) continue;
        // Reading a single byte at a time leaves whatever follows the empty line in the socket, so
        // Relay can pass on a body or the first bytes of a tunnel.
        if (recv(client, &byte, 1, 0) <= 0) return {};
        head += byte;
    }
    return head;
}

// Passes bytes both ways until either side ends.
void Relay(int client, int site, const std::atomic<bool>& stopping)
{
    char buffer[16384];
    pollfd entries[2] = {{client, POLLIN, 0}, {site, POLLIN, 0}};
    while (!stopping) {
        if (poll(entries, 2, STOP_CHECK_MS) <= 0) continue;
        for (int side = 0; side < 2; ++side) {
            // poll also reports hang-ups and errors that were not asked for; the recv below then
            // returns zero or less and ends the relay.
            if (entries[side].revents == 0) continue;
            const ssize_t count = recv(entries[side].fd, buffer, sizeof buffer, 0);
            // 1 - side is the opposite end: what is read from the client (0) goes to the site (1),
            // and the other way round. The end of one direction ends both.
            if (count <= 0 || send(entries[1 - side].fd, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL) < 0)
                return;
        }
    }
}

// A connection to host:port, where the proxy's own names stand for 127.0.0.1.
int ConnectTo(const std::string& host, const std::string& port, const std::vector<std::string>& knownHosts)
{
    const bool known = std::find(knownHosts.begin(), knownHosts.end(), host) != knownHosts.end();
    std::string address = known ? "127.0.0.1" : host;
    // getaddrinfo wants an IPv6 address without brackets: "[::1]" has 5 characters, so substr(1,
    // 3) gives "::1".
    if (address.starts_with('[')) address = address.substr(1, address.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // Only addresses: the proxy resolves no name but its own.
    if (getaddrinfo(address.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    const int site = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = site >= 0 && connect(site, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!connected && site >= 0) close(site);
    // The caller owns the returned descriptor; -1 means there is nothing to close.
    return connected ? site : -1;
}

// "host:port" into its two parts; an IPv6 literal keeps its brackets.
std::pair<std::string, std::string> SplitAuthority(const std::string& authority, const std::string& defaultPort)
{
    const auto colon = authority.rfind(':');
    // The last colon splits only if no bracket follows it. "[::1]:8080" becomes "[::1]" and
    // "8080", while in "[::1]" the last colon is inside the brackets, so the whole text is the
    // host and the default port applies.
    if (colon == std::string::npos || authority.find(']', colon) != std::string::npos) return {authority, defaultPort};
    return {authority.substr(0, colon), authority.substr(colon + 1)};
}

std::string HeaderValue(const std::string& head, const std::string& name)
{
    // The leading CR LF ties the match to the start of a header line. The name is compared with
    // its case, and an absent header gives an empty string.
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    // The 4 covers the CR LF before the name and the colon and space after it.
    const auto start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

// The head with the proxy's own header taken out and the target made a path.
std::string HeadForSite(const std::string& head, const std::string& method, const std::string& path)
{
    std::string forwarded = method + " " + path + head.substr(head.find(" HTTP/"));
    const auto authorization = forwarded.find("\r\nProxy-Authorization: ");
    // Erases from the CR LF before the header up to the one that ends it. The search starts 2
    // further on, or it would find the first CR LF again and erase nothing.
    if (authorization != std::string::npos)
        forwarded.erase(authorization, forwarded.find("\r\n", authorization + 2) - authorization);
    return forwarded;
}

}  // namespace

LoopbackProxy::LoopbackProxy(std::vector<std::string> knownHosts, std::string credentials)
    : knownHosts_(std::move(knownHosts))
{
    if (!credentials.empty()) {
        // Base64 makes 4 characters of each 3 bytes begun, and EVP_EncodeBlock adds a NUL: 9 bytes
        // need 4 * 3 + 1 = 13. The returned length, here 12, leaves the NUL out.
        std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                           reinterpret_cast<const unsigned char*>(credentials.data()),
                                           static_cast<int>(credentials.size()));
        expectedAuthorization_ = "Basic " + encoded.substr(0, static_cast<std::size_t>(length));
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind lets the kernel pick a free one, and getsockname then reads it
    // back for port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port_ = ntohs(address.sin_port);
    // Started last, because Serve reads the listener, the names and the expected credentials
    // without a lock.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackProxy::~LoopbackProxy()
{
    // The order matters: the thread must see the flag and end before the listener it polls is
    // closed.
    stopping_ = true;
    thread_.join();
    close(listener_);
}

std::vector<std::string> LoopbackProxy::Requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackProxy::Serve()
{
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        if (poll(&entry, 1, STOP_CHECK_MS) <= 0) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Handle takes over the descriptor. It runs on this thread, so an open tunnel keeps later
        // clients waiting in the listen queue.
        if (client >= 0) Handle(client);
    }
}

void LoopbackProxy::Handle(int clientHandle)
{
    const Socket client(clientHandle);
    const std::string head = ReadHead(client.Get(), stopping_);
    if (head.empty()) return;
    {
        // Recorded before the credentials are checked, so a request answered with 407 is in the
        // log too.
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
    }
    if (!expectedAuthorization_.empty() && HeaderValue(head, "Proxy-Authorization") != expectedAuthorization_) {
        SendAll(client.Get(),
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"lab\"\r\n"
                "Connection: close\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    const std::string method = requestLine.substr(0, requestLine.find(' '));
    const std::string target = requestLine.substr(method.size() + 1, requestLine.rfind(' ') - method.size() - 1);
    if (method == "CONNECT") {
        const auto [host, port] = SplitAuthority(target, "443");
        const Socket site(ConnectTo(host, port, knownHosts_));
        if (site.Get() < 0) {
            SendAll(client.Get(), "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (SendAll(client.Get(), "HTTP/1.1 200 Connection established\r\n\r\n"))
            Relay(client.Get(), site.Get(), stopping_);
        return;
    }
    if (!target.starts_with("http://")) {
        SendAll(client.Get(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const std::string rest = target.substr(7);
    // Without a slash, substr(0, npos) takes all of the rest as the authority, and the path sent
    // on is "/".
    const auto slash = rest.find('/');
    const auto [host, port] = SplitAuthority(rest.substr(0, slash), "80");
    const Socket site(ConnectTo(host, port, knownHosts_));
    if (site.Get() < 0) {
        SendAll(client.Get(), "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // Only the head is sent here; a request body is still in the client's socket and reaches the
    // site through Relay.
    if (SendAll(site.Get(), HeadForSite(head, method, slash == std::string::npos ? "/" : rest.substr(slash))))
        Relay(client.Get(), site.Get(), stopping_);
}
