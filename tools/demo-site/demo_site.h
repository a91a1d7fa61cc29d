// tools/demo-site — certledger-demo-site, a loopback certificate site for the demo and the tests.
//
// Contract: serves the files under a root folder over HTTP/1.0 on one port shared by 127.0.0.1,
// 127.0.0.2 and 127.0.0.3, and on no other address. Each address is a certificate site of its own:
// a request that arrives on address A is answered from <root>/A/. Query strings play no part in
// the lookup. A path that would leave the site's folder, names a hidden entry or a header sidecar,
// or names no regular file gets 404. A file's response headers come from its sidecar
// "<file>.headers" when there is one; the sidecar line "X-Demo-No-Length: 1" is not sent and
// leaves out Content-Length. Every connection ends after one response. A client that does not
// deliver a whole request head within a few seconds is dropped, an oversized head gets 400, and
// connections beyond a fixed number open at once are closed unanswered.
#pragma once

#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

constexpr int DEFAULT_DEMO_PORT = 8047;
constexpr std::array<const char*, 3> SITE_ADDRESSES = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(-1); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct DemoSiteOptions {
    int port = DEFAULT_DEMO_PORT;
    std::filesystem::path root;
};

// The options of `args` (the arguments after the program name); nothing when they are malformed.
// `defaultRoot` is the root used when no --root is given.
std::optional<DemoSiteOptions> ParseDemoSiteArguments(std::span<char* const> args,
                                                      const std::filesystem::path& defaultRoot);

struct LoopbackListeners {
    std::array<UniqueFd, SITE_ADDRESSES.size()> sockets;
    int port = 0;
};

// Listening sockets on `port` of every site address; port 0 picks one free port that all of them
// share. Nothing on failure, with errno telling why.
std::optional<LoopbackListeners> OpenLoopbackListeners(int port);

// The regular file that the request target names within `siteRoot` (a canonical folder), or
// nothing when there is none or the target is not allowed.
std::optional<std::filesystem::path> ResolveRequestPath(const std::filesystem::path& siteRoot, std::string_view target);

// Reads one request from `client`, answers it from `root` and closes the connection. Every wait
// on the client is bounded.
void ServeConnection(UniqueFd client, const std::filesystem::path& root);
