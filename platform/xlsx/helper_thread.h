// One thread beside the caller's that runs the tasks handed to it, one after another in the order
// they came. Each workbook has one: opening it hands over the shared strings, the second half of
// the sheet's walk and the map of the sheet's compressed blocks, and each save the opening run of
// its compression. Each then starts on a thread already running rather than on one made for it,
// which on a virtual machine of two processors took one to two milliseconds to be given one while
// the other was busy (so a workbook starts its helper as soon as it is made). Where no thread can
// be had, a task runs at once on the caller's. Destroying the helper runs what is still queued,
// then ends the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

class HelperThread {
public:
    HelperThread() = default;
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Starts the thread ahead of the first task, so that it is running by then; the first task
    // starts it otherwise. A helper never used makes no thread.
    void Start();

    // The task's result, once the thread has run it after those handed over before it. A task
    // must not wait for one handed over after it.
    template <typename Task>
    auto Run(Task task) -> std::future<decltype(task())>
    {
        auto packaged = std::make_shared<std::packaged_task<decltype(task())()>>(std::move(task));
        auto result = packaged->get_future();
        Queue([packaged] { (*packaged)(); });
        return result;
    }

private:
    void Queue(std::function<void()> task);
    void Serve();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    bool started_ = false;  // the thread is started by the first task handed over
    std::thread thread_;
};

// Waits for `future` when the scope it is made in is left, however it is left: for a task that
// reads what the scope owns.
template <typename Future>
class WaitAtExit {
public:
    explicit WaitAtExit(Future& future) : future_(future) {}
    WaitAtExit(const WaitAtExit&) = delete;
    WaitAtExit& operator=(const WaitAtExit&) = delete;
    ~WaitAtExit()
    {
        if (future_.valid()) future_.wait();
    }

private:
    Future& future_;
};
