// Turns the operator's interrupt (Ctrl-C, and on POSIX systems also SIGTERM and SIGHUP)
// into a cancel request: sets the given flag and calls requestCancel(). No interrupt ever
// breaks into a serial read of a worker.
#pragma once
#include <atomic>
#include <memory>

class SignalWatcher {
public:
    virtual ~SignalWatcher() = default;
};

// Starts watching until the returned object is destroyed (defined in the platform's file).
// Call it before any other thread is started.
std::unique_ptr<SignalWatcher> watchInterrupts(std::atomic<bool>& interrupted);
