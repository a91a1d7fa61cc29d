/*
 * Hands tasks through a mutex-guarded queue to one thread, or runs them inside Queue when that
 * thread could not be started.
 */
#include "platform/xlsx/helper_thread.h"

#include <system_error>

HelperThread::~HelperThread()
{
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, or the thread could miss it between testing its condition and going
        // to sleep.
        ending_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void HelperThread::Start()
{
    if (started_) return;
    // Set before the attempt, so a failed start is not retried.
    started_ = true;
    try {
        thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        // No thread: each task runs on the caller's.
    }
}

void HelperThread::Queue(std::function<void()> task)
{
    Start();
    if (!thread_.joinable()) {
        task();
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void HelperThread::Serve()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // ending, with nothing left to run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The mutex is released by now, so callers can queue more while the task runs.
        task();
    }
}
