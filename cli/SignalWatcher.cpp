/*
 * Blocks the interrupt signals and takes them on a thread of its own, which sets the shared flag
 * and requests the cancel.
 */
#include "cli/SignalWatcher.h"

#include <pthread.h>

#include "engine/Clock.h"

namespace {
// Sent by the destructor to end the waiting thread.
constexpr int cStopSignal = SIGUSR1;
} // namespace

SignalWatcher::SignalWatcher(std::atomic<bool>& interrupted) : interrupted_(interrupted) {
    sigemptyset(&watched_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, cStopSignal})
        sigaddset(&watched_, signal);
    // Must come before the thread starts: it inherits this mask, and sigwait needs the signals
    // blocked.
    pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
    thread_ = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
    // Set before the signal, or the woken thread could wait again and join would hang.
    stopping_ = true;
    pthread_kill(thread_.native_handle(), cStopSignal);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void SignalWatcher::watch() {
    while (!stopping_) {
        int signal = 0;
        if (sigwait(&watched_, &signal) != 0 || signal == cStopSignal)
            continue;
        interrupted_ = true;
        requestCancel();
    }
}
