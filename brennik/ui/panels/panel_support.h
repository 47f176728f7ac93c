// Small helpers of the node property panels.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

class QProgressBar;

namespace brennik::ui {

// The panels' progress bars are blue.
void makeBlueBar(QProgressBar* bar);

// Runs a function when the scope ends, however it ends. What the function throws is reported on
// the error stream (a destructor must not throw).
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> fn) : fn_(std::move(fn)) {}
    ~ScopeExit() {
        try {
            fn_();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Brennik: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Brennik: a panel's clean-up failed\n");
        }
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> fn_;
};

} // namespace brennik::ui
