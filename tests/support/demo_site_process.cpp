/*
 * Runs the demo site as a child process whose standard output is a pipe. The constructor learns
 * the port from the first line printed there, and Stop ends the process, reaps it and closes the
 * pipe.
 */
#include "tests/support/demo_site_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

namespace {

constexpr const char* DEMO_SITE_PROGRAM = CERTLEDGER_BIN_DIR "/certledger-demo-site";
constexpr std::string_view LISTENING_PREFIX = "certledger-demo-site: listening on port ";
constexpr int START_GUARD_MS = 10000;  // a broken server fails the test instead of hanging it

// Reads byte by byte so that nothing after the line is consumed. The time limit applies to each
// wait, not to the whole line.
std::string ReadFirstLine(int fd)
{
    std::string line;
    char c = 0;
    pollfd watched{fd, POLLIN, 0};
    while (poll(&watched, 1, START_GUARD_MS) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

}  // namespace

DemoSiteProcess::DemoSiteProcess()
{
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execl(DEMO_SITE_PROGRAM, DEMO_SITE_PROGRAM, "--port", "0", static_cast<char*>(nullptr));
        // Reached when execl fails; _exit skips the exit handlers and stream buffers copied from
        // the parent.
        _exit(127);
    }
    // Without this close, the parent would never see end of file if the child died early.
    close(ends[1]);
    output_ = ends[0];
    const std::string line = ReadFirstLine(output_);
    if (line.starts_with(LISTENING_PREFIX)) port_ = std::stoi(line.substr(LISTENING_PREFIX.size()));
}

DemoSiteProcess::~DemoSiteProcess()
{
    Stop();
}

std::string DemoSiteProcess::Link(const std::string& address, const std::string& target) const
{
    return "http://" + address + ":" + std::to_string(port_) + target;
}

int DemoSiteProcess::Stop()
{
    int code = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) code = WEXITSTATUS(status);
        // Makes a second Stop, such as the destructor's, return -1 without signalling again.
        pid_ = -1;
    }
    if (output_ >= 0) close(output_), output_ = -1;
    return code;
}
