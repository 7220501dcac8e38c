// The signals are blocked in the calling thread (and so in every thread started after it)
// and taken by one thread that waits for them.
#include <pthread.h>

#include <csignal>
#include <thread>

#include "cli/SignalWatcher.h"
#include "engine/Clock.h"

namespace lumbra {

namespace {

// Sent by the destructor to end the waiting thread.
constexpr int cStopSignal = SIGUSR1;

class PosixSignalWatcher final : public SignalWatcher {
public:
    explicit PosixSignalWatcher(std::atomic<bool>& interrupted) : interrupted_(interrupted) {
        sigemptyset(&watched_);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, cStopSignal})
            sigaddset(&watched_, signal);
        pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
        thread_ = std::thread([this] { watch(); });
    }

    ~PosixSignalWatcher() override {
        stopping_ = true;
        pthread_kill(thread_.native_handle(), cStopSignal);
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }

    PosixSignalWatcher(const PosixSignalWatcher&) = delete;
    PosixSignalWatcher& operator=(const PosixSignalWatcher&) = delete;

private:
    void watch() {
        while (!stopping_) {
            int signal = 0;
            if (sigwait(&watched_, &signal) != 0 || signal == cStopSignal)
                continue;
            interrupted_ = true;
            requestCancel();
        }
    }

    std::atomic<bool>& interrupted_;
    sigset_t watched_{};
    sigset_t previousMask_{};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace

std::unique_ptr<SignalWatcher> watchInterrupts(std::atomic<bool>& interrupted) {
    return std::make_unique<PosixSignalWatcher>(interrupted);
}

} // namespace lumbra
