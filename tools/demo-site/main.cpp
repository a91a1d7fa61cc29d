// certledger-demo-site [--port N] [--root DIR]: serves the demo certificate sites until SIGTERM or
// SIGINT; see demo_site.h.
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/system/system.h"
#include "tools/demo-site/demo_site.h"

namespace {

// Connections beyond this many are closed at once, so that a flood cannot exhaust threads.
constexpr int MAX_CONNECTIONS = 64;

struct DemoLink {
    const char* address;
    const char* pathAndQuery;
    const char* note;
};

constexpr std::array<DemoLink, SITE_ADDRESSES.size()> DEMO_LINKS = {{
    {"127.0.0.1", "/cert/verify?no=JD2026-0413", "GBK page; charset in the Content-Type header; Content-Length sent"},
    {"127.0.0.2", "/zs/query.aspx?zsbh=JJL26-00871",
     "UTF-8 page; charset only in a meta element; no Content-Length, ends at the close"},
    {"127.0.0.3", "/m/cert.html?id=JL-DC-2026-01587", "fields filled in by a script after load; needs gethtml=web"},
}};

// Lets shutdown wait for the connections being served, and turns away connections beyond the cap.
class ConnectionCounter {
public:
    bool TryEnter()
    {
        std::lock_guard lock(mutex_);
        if (active_ >= MAX_CONNECTIONS) return false;
        ++active_;
        return true;
    }
    void Leave()
    {
        std::lock_guard lock(mutex_);
        --active_;
        idle_.notify_all();
    }
    void WaitUntilIdle()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return active_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int active_ = 0;
};

// Blocked in every thread (the mask is inherited) and read from a descriptor by the accept loop,
// so that a termination request is an ordinary event there.
UniqueFd TerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC));
}

void PrintLinks(int port)
{
    std::cout << "certledger-demo-site: listening on port " << port << "\n"
              << "demo links (paste one into the scan box, then Enter):\n";
    for (const DemoLink& link : DEMO_LINKS) {
        std::cout << "  http://" << link.address << ":" << port << link.pathAndQuery << "\n"
                  << "      " << link.note << "\n";
    }
    std::cout << std::flush;
}

void Accept(int listenerFd, const std::filesystem::path& root, ConnectionCounter& connections)
{
    UniqueFd client(::accept4(listenerFd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.IsOpen() || !connections.TryEnter()) return;
    try {
        std::thread([client = std::move(client), root, &connections]() mutable {
            ServeConnection(std::move(client), root);
            connections.Leave();
        }).detach();
    } catch (const std::system_error&) {
        connections.Leave();
    }
}

constexpr const char* DEMO_SITE_USAGE = "usage: certledger-demo-site [--port N] [--root DIR]\n";
constexpr const char* DEMO_SITE_HELP =
    "Serves the demo certificate pages on 127.0.0.1, 127.0.0.2 and 127.0.0.3 (port 8047 unless --port;\n"
    "0 picks a free one) from DIR/<address>/, by default the demo-site folder beside the program or\n"
    "the installed one. Prints the demo links; SIGINT or SIGTERM ends it.\n";

// The pages beside the program in the build folder, else those installed with it.
std::filesystem::path DefaultDemoSiteRoot()
{
    std::error_code error;
    const auto beside = ProgramDir() / "demo-site";
    if (std::filesystem::is_directory(beside, error)) return beside;
    return std::filesystem::path(CERTLEDGER_DATA_DIR) / "demo-site";
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::span<char* const> args(argv, static_cast<std::size_t>(argc));
    if (args.size() == 2 && args[1] == std::string_view("--help")) {
        std::cout << DEMO_SITE_USAGE << DEMO_SITE_HELP;
        return 0;
    }
    if (args.size() == 2 && args[1] == std::string_view("--version")) {
        std::cout << "certledger-demo-site " << CERTLEDGER_VERSION << '\n';
        return 0;
    }
    auto options = ParseDemoSiteArguments(args.empty() ? args : args.subspan(1), DefaultDemoSiteRoot());
    if (!options) {
        std::cerr << DEMO_SITE_USAGE;
        return 2;
    }
    std::error_code error;
    std::filesystem::path root = std::filesystem::canonical(options->root, error);
    if (error || !std::filesystem::is_directory(root)) {
        std::cerr << "certledger-demo-site: no such folder: " << options->root.string() << "\n";
        return 2;
    }

    UniqueFd signals = TerminationSignals();
    if (!signals.IsOpen()) {
        std::cerr << "certledger-demo-site: cannot watch for signals: " << std::strerror(errno) << "\n";
        return 1;
    }
    auto listeners = OpenLoopbackListeners(options->port);
    if (!listeners) {
        std::cerr << "certledger-demo-site: cannot listen on port " << options->port << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    PrintLinks(listeners->port);

    ConnectionCounter connections;
    std::vector<pollfd> watched;
    for (const UniqueFd& listener : listeners->sockets) watched.push_back({listener.Get(), POLLIN, 0});
    watched.push_back({signals.Get(), POLLIN, 0});
    int exitCode = 0;
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            std::cerr << "certledger-demo-site: " << std::strerror(errno) << "\n";
            exitCode = 1;
            break;
        }
        if (watched.back().revents != 0) break;
        for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
            if (watched[i].revents & POLLIN) Accept(watched[i].fd, root, connections);
        }
    }
    listeners.reset();
    connections.WaitUntilIdle();
    return exitCode;
}
