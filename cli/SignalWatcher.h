// Turns SIGINT, SIGTERM and SIGHUP into a cancel request. The signals are blocked in the
// calling thread (and so in every thread started after it) and taken by one thread that
// waits for them, so no signal ever interrupts a serial read of a worker.
#pragma once
#include <atomic>
#include <csignal>
#include <thread>

class SignalWatcher {
public:
    // Construct before any other thread is started.
    explicit SignalWatcher(std::atomic<bool>& interrupted);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch();

    std::atomic<bool>& interrupted_;
    sigset_t watched_{};
    sigset_t previousMask_{};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
