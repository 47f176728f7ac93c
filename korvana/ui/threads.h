// WorkerPool: the viewer's short-lived workers (ThreadGetTree, ThreadGetData, ThreadSetFilter,
// ThreadRefreshData and the deletions), one thread per request.
//
// Guarantees:
// - start() runs the job on a new thread and returns at once. A job never touches a widget: it
//   hands every change of the windows to the UI thread with the dispatcher's post() (never
//   invoke(), so the UI thread can always wait for a worker without deadlock).
// - A job that throws is reported on the error stream; the pool goes on.
// - Finished threads are joined when the next job starts and by waitAll(); the destructor waits for
//   every job (their owners first set the cancel flags that make long fetches stop).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace korvana::ui {

class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    void start(std::function<void()> job);
    // Jobs started and not yet finished.
    std::size_t running() const;
    // Waits for every job started so far.
    void waitAll();

private:
    struct Worker {
        std::thread thread;
        bool finished = false;
    };
    void reapFinished();

    mutable std::mutex mutex_;
    std::list<Worker> workers_;
};

} // namespace korvana::ui
