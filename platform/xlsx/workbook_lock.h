// The exclusive lock that makes one open workbook its only writer.
#pragma once

#include <chrono>
#include <filesystem>

#include "platform/xlsx/workbook.h"

class WorkbookLock {
public:
    WorkbookLock() = default;
    WorkbookLock(WorkbookLock&& other) noexcept;
    WorkbookLock& operator=(WorkbookLock&& other) noexcept;
    WorkbookLock(const WorkbookLock&) = delete;
    WorkbookLock& operator=(const WorkbookLock&) = delete;
    ~WorkbookLock() { Release(); }

    // Takes the lock of the workbook at `workbookPath`, trying until `wait` has passed.
    static WorkbookResult<WorkbookLock> Acquire(const std::filesystem::path& workbookPath,
                                                std::chrono::milliseconds wait);
    // ".<name>.lock" in the workbook's folder; it stays there once made.
    static std::filesystem::path LockPathOf(const std::filesystem::path& workbookPath);

    void Release();

private:
    int handle_ = -1;
    std::filesystem::path lockPath_;
};
