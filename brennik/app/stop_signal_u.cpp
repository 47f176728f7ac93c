/*
 * StopRequest is an atomic flag whose request() also posts an empty task to the attached
 * dispatcher, so a waiting UI loop wakes up. SignalStop blocks SIGINT and SIGTERM and starts a
 * thread that polls a signalfd and an eventfd. Each signal raises the stop request; the destructor
 * writes to the eventfd to end the thread.
 */
#include "app/stop_signal_u.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace brennik::app {

void StopRequest::request() {
    // The flag is set before the wake-up post, so the woken loop already sees it.
    requested_.store(true);
    // The mutex keeps wake() from changing the pointer while it is being used here.
    std::lock_guard<std::mutex> guard(mutex_);
    if (dispatcher_)
        dispatcher_->post([] {}); // wakes a waiting UI loop, which then looks at the flag
}

void StopRequest::wake(common::UiDispatcher* dispatcher) {
    std::lock_guard<std::mutex> guard(mutex_);
    dispatcher_ = dispatcher;
}

namespace {
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}
} // namespace

SignalStop::SignalStop(StopRequest& stop) : stop_(stop) {
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    // pthread_sigmask returns its error code instead of setting errno, so the code is copied into
    // errno before fail().
    if (const int rc = pthread_sigmask(SIG_BLOCK, &handled, &oldMask_); rc != 0) {
        errno = rc;
        fail("pthread_sigmask");
    }
    signalFd_ = signalfd(-1, &handled, SFD_CLOEXEC);
    quitFd_ = eventfd(0, EFD_CLOEXEC);
    // The destructor does not run when the constructor throws, so the descriptor that was opened
    // is closed and the mask restored here.
    if (signalFd_ < 0 || quitFd_ < 0) {
        const int saved = errno;
        if (signalFd_ >= 0)
            ::close(signalFd_);
        if (quitFd_ >= 0)
            ::close(quitFd_);
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        errno = saved;
        fail("signalfd");
    }
    watcher_ = std::thread([this] { watch(); });
}

SignalStop::~SignalStop() {
    const std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable, which ends the watcher's poll; the result of the write
    // is ignored.
    [[maybe_unused]] const ssize_t written = ::write(quitFd_, &one, sizeof one);
    watcher_.join();
    ::close(signalFd_);
    ::close(quitFd_);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

void SignalStop::watch() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {quitFd_, POLLIN, 0}};
        // A timeout of -1 waits with no limit. EINTR is retried; any other error ends the watcher.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The quit descriptor is checked first, so a signal pending at shutdown is not turned into
        // a request.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            // Only a full siginfo record counts; a short read is dropped.
            if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                lastSignal_.store(static_cast<int>(info.ssi_signo));
                stop_.request();
            }
        }
    }
}

} // namespace brennik::app
