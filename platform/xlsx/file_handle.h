// A file descriptor that is closed when it goes.
#pragma once

#include <unistd.h>

#include <utility>

class FileHandle {
public:
    explicit FileHandle(int handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (handle_ >= 0) close(handle_);
    }
    int Get() const { return handle_; }
    // Closing reports late write errors (of network file systems, say), so a writer checks it.
    bool Close() { return close(std::exchange(handle_, -1)) == 0; }

private:
    int handle_;
};
