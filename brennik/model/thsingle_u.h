// TThreadSingle: the one-shot background worker of a window.
//
// A window (the tree window, a property panel, the settings dialog) owns one and hands it its
// background jobs one at a time: it sets the job and resumes the worker, and learns that the job is
// done from the worker being suspended again.
//
// Guarantees:
// - The thread exists from construction on and is suspended, with no job.
// - Loop: when resumed, run the job if one is set; clear the job; suspend. A resume without a job
//   only suspends again.
// - suspended() is false from resume() until the job has returned (resume() itself makes it false,
//   so an owner that polls suspended() right after resume() never sees the old state).
// - An exception thrown by a job is kept for the owner (takeFailure()); the worker stays usable.
// - setJob() and resume() on a worker that is not suspended throw std::logic_error: a worker runs
//   one job at a time.
// - The destructor waits until a job under way has returned, then ends the thread. Owners destroy
//   their worker while it is idle.
//
// Threads: every method is called by the owner's thread; the job runs on the worker's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace brennik {

class TThreadSingle {
public:
    using JobProc = std::function<void()>;

    TThreadSingle();
    ~TThreadSingle();
    TThreadSingle(const TThreadSingle&) = delete;
    TThreadSingle& operator=(const TThreadSingle&) = delete;

    void setJob(JobProc job);
    void resume();
    // setJob(job) and resume().
    void run(JobProc job);

    bool suspended() const;
    // Waits until the worker is suspended; with a timeout, false when it still runs then.
    void waitSuspended() const;
    bool waitSuspended(std::chrono::milliseconds timeout) const;

    // What the last job threw (null when it returned normally); hands it over once.
    std::exception_ptr takeFailure();

private:
    void loop();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    JobProc job_;
    bool suspended_ = true;
    bool quit_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace brennik
