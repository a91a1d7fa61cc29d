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
    pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execl(DEMO_SITE_PROGRAM, DEMO_SITE_PROGRAM, "--port", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    output = ends[0];
    const std::string line = ReadFirstLine(output);
    if (line.starts_with(LISTENING_PREFIX)) port = std::stoi(line.substr(LISTENING_PREFIX.size()));
}

DemoSiteProcess::~DemoSiteProcess()
{
    Stop();
}

std::string DemoSiteProcess::Link(const std::string& address, const std::string& target) const
{
    return "http://" + address + ":" + std::to_string(port) + target;
}

int DemoSiteProcess::Stop()
{
    int code = -1;
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) code = WEXITSTATUS(status);
        pid = -1;
    }
    if (output >= 0) close(output), output = -1;
    return code;
}
