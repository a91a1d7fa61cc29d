// An http proxy on 127.0.0.1 for tests: it logs the head of every request it is asked, knows host
// names of its own that resolve nowhere else (each standing for 127.0.0.1), forwards a request in
// absolute form, and opens a CONNECT tunnel. With credentials set, a request without them gets 407.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackProxy {
public:
    // `knownHosts`: the names only the proxy can resolve. `credentials`: "user:password" that
    // requests must carry, empty for none.
    explicit LoopbackProxy(std::vector<std::string> knownHosts, std::string credentials = {});
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;
    ~LoopbackProxy();

    std::int32_t Port() const { return port_; }
    // The request heads received so far (the request line and the header lines, CR LF kept).
    std::vector<std::string> Requests();

private:
    void Serve();
    void Handle(int client);

    std::vector<std::string> knownHosts_;
    std::string expectedAuthorization_;
    std::int32_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
