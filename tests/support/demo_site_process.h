// certledger-demo-site started for a test on a free port, stopped with SIGTERM at the end.
#pragma once

#include <sys/types.h>

#include <string>

class DemoSiteProcess {
public:
    // Starts the built demo site with --port 0; Port() is 0 when it did not come up.
    DemoSiteProcess();
    ~DemoSiteProcess();
    DemoSiteProcess(const DemoSiteProcess&) = delete;
    DemoSiteProcess& operator=(const DemoSiteProcess&) = delete;

    int Port() const { return port_; }
    // "http://<address>:<port><target>"
    std::string Link(const std::string& address, const std::string& target) const;
    // Sends SIGTERM and returns the exit code (-1 when it did not exit normally).
    int Stop();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};
