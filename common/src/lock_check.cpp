/*
 * Tracks which ranked locks each thread holds and aborts with stack traces on three mistakes:
 * taking a lock whose rank is not strictly above every ranked lock already held, waiting for the
 * UI thread while holding ranked locks, and the UI thread spinning on a lock whose holder sits
 * inside a BlockingScope. Each thread's ThreadState comes from a pool and goes back to it at
 * thread exit. A LockSite is checked by beforeLock, whose true result marks a reentry that
 * acquired counts in depth_ instead of recording again. When releasing returns true, the caller is
 * expected to call runDeferred. Work given to deferUntilUnlocked waits in the thread's queue until
 * its last ranked lock is released.
 */
#include "common/lock_check.h"

#include <execinfo.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

namespace common::lockcheck {

namespace {

// Most frames recorded per captured stack; deeper frames are dropped.
constexpr int kStackDepth = 32;

// Return addresses captured at one point; depth stays 0 when checks are off, and print then
// reports no stack.
struct Stack {
    std::array<void*, kStackDepth> frames{};
    int depth = 0;

    // Captures only when checks are enabled, so acquired records an empty stack otherwise.
    static Stack here() {
        Stack s;
        if (checksEnabled())
            s.depth = ::backtrace(s.frames.data(), kStackDepth);
        return s;
    }
    void print(const char* title) const {
        std::fprintf(stderr, "  %s:\n", title);
        if (depth <= 0) {
            std::fprintf(stderr, "    (no stack)\n");
            return;
        }
        // Flushes buffered stderr first because backtrace_symbols_fd writes straight to descriptor
        // 2, which keeps the title above its frames.
        std::fflush(stderr);
        ::backtrace_symbols_fd(frames.data(), depth, 2);
    }
};

} // namespace

// Per-thread record: blocking is read by other threads, hence atomic; held and deferred are
// changed only by the owning thread.
struct ThreadState {
    struct Held {
        const LockSite* site;
        Stack taken;
    };
    std::atomic<const char*> blocking{nullptr}; // what the thread waits in, or null
    std::vector<Held> held;                     // this thread only
    // Work queued by deferUntilUnlocked, run by runDeferred once held is empty.
    std::vector<std::function<void()>> deferred;
    bool ui = false;
};

namespace {

// Thread states are never freed: another thread may still look at a lock's owner while that owner
// ends. A state goes back to this pool when its thread ends and is given to a later thread.
struct StatePool {
    std::mutex mutex;
    std::vector<ThreadState*> free;
};

// Allocated once and never destroyed, so ThreadSlot destructors running at thread exit, even late
// in shutdown, never reach a destroyed pool.
StatePool& pool() {
    static StatePool* p = new StatePool;
    return *p;
}

// The thread-local owner of this thread's state; nothing is freed here, the state only goes back
// to the pool.
struct ThreadSlot {
    ThreadState* state = nullptr;
    ~ThreadSlot() {
        if (!state)
            return;
        // Resets everything first so the next thread that takes this state starts with no locks,
        // no queued work and no blocking mark.
        state->held.clear();
        state->deferred.clear();
        state->blocking = nullptr;
        state->ui = false;
        std::lock_guard lock(pool().mutex);
        pool().free.push_back(state);
    }
};

thread_local ThreadSlot slot;

// Creates the state lazily: reuses a pooled one if any, else allocates; the pool lock is dropped
// before allocating.
ThreadState& self() {
    if (!slot.state) {
        {
            std::lock_guard lock(pool().mutex);
            if (!pool().free.empty()) {
                slot.state = pool().free.back();
                pool().free.pop_back();
            }
        }
        if (!slot.state)
            slot.state = new ThreadState;
    }
    return *slot.state;
}

// A default id matches no thread, so onUiThread is false everywhere until setUiThread runs.
std::atomic<std::thread::id> uiThread{};

// Prints the message and this thread's current stack, flushes, then aborts; it never returns.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lock check: %s\n", what.c_str());
    Stack::here().print("this thread, now");
    std::fflush(stderr);
    std::abort();
}

} // namespace

bool checksEnabled() {
#ifdef COMMON_LOCK_CHECKS
    return true;
#else
    return false;
#endif
}

void setUiThread() {
    uiThread = std::this_thread::get_id();
    self().ui = true;
}

bool onUiThread() {
    return uiThread.load() == std::this_thread::get_id();
}

// Reads the slot directly instead of calling self, so a thread that never locked gets no state
// allocated.
int heldCount() {
    return slot.state ? static_cast<int>(slot.state->held.size()) : 0;
}

// With no ranked lock held the work runs at once on this thread; otherwise it is queued behind
// earlier queued work.
void deferUntilUnlocked(std::function<void()> fn) {
    if (heldCount() == 0) {
        fn();
        return;
    }
    self().deferred.push_back(std::move(fn));
}

// Loops because queued work may itself queue more; the swap lets new entries gather in a fresh
// list. A failing entry is logged and the remaining entries still run.
void runDeferred() {
    ThreadState& state = self();
    while (state.held.empty() && !state.deferred.empty()) {
        std::vector<std::function<void()>> work;
        work.swap(state.deferred);
        for (auto& fn : work) {
            try {
                fn();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "deferred UI work failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "deferred UI work failed\n");
            }
        }
    }
}

// Does nothing when checks are off or nothing is held; otherwise prints every held lock with the
// stack where it was taken, then aborts.
void beforeWaitForUi(const char* what) {
    if (!checksEnabled() || heldCount() == 0)
        return;
    const ThreadState& state = self();
    std::fprintf(stderr,
                 "lock check: a thread waits for the UI thread (%s) while it holds %zu ranked lock(s)\n",
                 what, state.held.size());
    for (const auto& h : state.held) {
        const std::string title = std::string("held: ") + h.site->name() + ", taken at";
        h.taken.print(title.c_str());
    }
    fail("waiting for the UI thread with a lock held");
}

// Saves the previous description so nested scopes restore the outer one on exit.
BlockingScope::BlockingScope(const char* what) : state_(&self()), previous_(state_->blocking.load()) {
    state_->blocking = what;
}

BlockingScope::~BlockingScope() {
    state_->blocking = previous_;
}

// Unranked locks skip all tracking. The owner test comes before the enabled test, so reentry by
// the owning thread is reported even with checks off and never goes through the order check.
bool LockSite::beforeLock() const {
    if (rank_ == LockRank::Unranked)
        return false;
    ThreadState& state = self();
    if (owner_.load() == &state)
        return true;
    if (!checksEnabled())
        return false;
    for (const auto& h : state.held) {
        // Uses >=, so two locks of equal rank are never held together: holding rank 3 and taking
        // rank 3 fails just like taking rank 2.
        if (h.site->rank() >= rank_) {
            std::fprintf(stderr,
                         "lock check: lock order broken: taking %s (rank %d) while holding %s (rank %d)\n",
                         name_, static_cast<int>(rank_), h.site->name(), static_cast<int>(h.site->rank()));
            h.taken.print("the held lock was taken at");
            fail("lock order broken");
        }
    }
    return false;
}

// Polls tryLock instead of blocking so the UI thread can look at the holder each round; it aborts
// as soon as the holder is inside a BlockingScope.
void LockSite::uiWait(const std::function<bool()>& tryLock) const {
    for (;;) {
        if (tryLock())
            return;
        if (ThreadState* owner = owner_.load()) {
            if (const char* what = owner->blocking.load()) {
                // The holder is stopped in its blocking call, so its list of held locks stands still.
                for (const auto& h : owner->held)
                    if (h.site == this)
                        h.taken.print("the holder took it at");
                fail(std::string("the UI thread blocks on ") + name_ + ", held by a thread that is " + what);
            }
        }
        // A 200 microsecond pause between tries.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// On first entry depth_ becomes 1, this thread becomes owner and the lock is recorded with the
// current stack; a reentry only raises depth_.
void LockSite::acquired(bool reentry) {
    if (rank_ == LockRank::Unranked)
        return;
    if (reentry) {
        ++depth_;
        return;
    }
    ThreadState& state = self();
    depth_ = 1;
    owner_ = &state;
    state.held.push_back(ThreadState::Held{this, Stack::here()});
}

// Only the last matching release clears the owner and removes the record. Returns true when that
// leaves the thread holding no ranked lock while work is queued, which tells the caller to run it.
bool LockSite::releasing() {
    if (rank_ == LockRank::Unranked)
        return false;
    if (--depth_ > 0)
        return false;
    ThreadState& state = self();
    owner_ = nullptr;
    // Searches from the back, where the most recently taken lock sits.
    for (auto it = state.held.rbegin(); it != state.held.rend(); ++it) {
        if (it->site == this) {
            // std::next(it).base() is the forward iterator to the same element that the reverse
            // iterator points at.
            state.held.erase(std::next(it).base());
            break;
        }
    }
    return state.held.empty() && !state.deferred.empty();
}

} // namespace common::lockcheck
