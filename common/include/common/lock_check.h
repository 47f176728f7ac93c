// Ranked locks and the thread rules that keep the windows answering.
//
// The rules (README "Threads and locks"):
//   1. Locks are taken in rank order: a thread that holds a lock of rank r takes only locks of a
//      higher rank (or the same re-entrant lock again).
//   2. No thread waits for the UI thread while it holds a ranked lock: what a worker has to hand to
//      the UI thread and wait for (a notification, a message to the operator) is deferred until
//      its last ranked lock is released (deferUntilUnlocked).
//   3. The UI thread never blocks on a ranked lock that its holder keeps across I/O (a serial
//      exchange, a database statement) or across a wait for the UI thread: such holders mark that
//      time with a BlockingScope.
//
// Bookkeeping (which ranked locks a thread holds, deferred work) is always on. The checks of the
// rules are on in builds with COMMON_LOCK_CHECKS (debug and test builds): a broken rule prints both
// sides (the lock taken, the lock held and where it was taken, the blocking holder's activity) and
// aborts, so a deadlock that would show up one night in ten shows up in the first test that walks
// that path. Without the checks, rule 3 is the design's promise, not a wait loop.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace common {

// Ranks of the system's locks, lowest first: a lock is taken only while every lock held has a
// lower rank.
enum class LockRank : int {
    Unranked = 0,    // not checked and not counted (helpers' own short locks)
    Tree = 10,       // the collector's tree lock
    Port = 20,       // a COM port's port lock
    Poll = 30,       // the poll lock
    Scan = 40,       // a COM port's scan lock
    Connection = 50, // the viewer's shared database connection
};

namespace lockcheck {

struct ThreadState;

// Whether the checks are compiled in.
bool checksEnabled();

// Makes the calling thread the UI thread (the dispatcher that owns the windows calls it).
void setUiThread();
bool onUiThread();

// Ranked locks this thread holds now (re-entries counted once).
int heldCount();

// Runs `fn` when the calling thread holds no ranked lock any more: at once when it holds none,
// else right after it releases its last one (in that release, on this thread). Exceptions thrown
// by a deferred function are reported on the error stream and dropped.
void deferUntilUnlocked(std::function<void()> fn);

// Runs the calling thread's deferred work (RankedMutex::unlock calls it after its last release).
void runDeferred();

// Rule 2, called before a thread waits for the UI thread: aborts (with checks) when it holds a
// ranked lock. `what` names the wait.
void beforeWaitForUi(const char* what);

// Marks the calling thread as blocked in I/O or in a wait for the UI thread for its lifetime.
// Scopes nest. `what` must be a string literal (it is kept, not copied).
class BlockingScope {
public:
    explicit BlockingScope(const char* what);
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    ThreadState* state_;
    const char* previous_;
};

// The bookkeeping of one ranked mutex, used by RankedMutex below.
class LockSite {
public:
    LockSite(LockRank rank, const char* name) : rank_(rank), name_(name) {}
    LockRank rank() const { return rank_; }
    const char* name() const { return name_; }

    // Before taking the mutex: rule 1. Returns whether this thread holds it already (re-entry).
    bool beforeLock() const;
    // Waits for `tryLock` on the UI thread with rule 3 checked while the holder keeps the lock.
    void uiWait(const std::function<bool()>& tryLock) const;
    void acquired(bool reentry);
    // Before the mutex is released; returns whether that leaves the thread without ranked locks
    // and with deferred work to run (runDeferred() after the release).
    bool releasing();

private:
    LockRank rank_;
    const char* name_;
    std::atomic<ThreadState*> owner_{nullptr};
    int depth_ = 0; // re-entries of the owner (written by the owner only)
};

} // namespace lockcheck

// A mutex with a rank and a name, Lockable like its base. `Base` is std::mutex or
// std::recursive_mutex; a plain mutex taken twice by one thread is the deadlock it always was.
template <class Base> class RankedMutex {
public:
    RankedMutex(LockRank rank, const char* name) : site_(rank, name) {}
    RankedMutex(const RankedMutex&) = delete;
    RankedMutex& operator=(const RankedMutex&) = delete;

    void lock() {
        const bool reentry = site_.beforeLock();
        if (!base_.try_lock()) {
            if (!reentry && lockcheck::checksEnabled() && lockcheck::onUiThread())
                site_.uiWait([this] { return base_.try_lock(); });
            else
                base_.lock();
        }
        site_.acquired(reentry);
    }
    bool try_lock() {
        const bool reentry = site_.beforeLock();
        if (!base_.try_lock())
            return false;
        site_.acquired(reentry);
        return true;
    }
    void unlock() {
        const bool runDeferred = site_.releasing();
        base_.unlock();
        if (runDeferred)
            lockcheck::runDeferred();
    }
    LockRank rank() const { return site_.rank(); }
    const char* name() const { return site_.name(); }

private:
    Base base_;
    lockcheck::LockSite site_;
};

using RankedPlainMutex = RankedMutex<std::mutex>;
using RankedRecursiveMutex = RankedMutex<std::recursive_mutex>;

} // namespace common
