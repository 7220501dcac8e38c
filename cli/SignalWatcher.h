// Turns the operator's interrupt (Ctrl-C; SIGTERM and SIGHUP on POSIX systems; Ctrl+Break
// and the closing of the console window on Windows) into a cancel request: sets the given
// flag and calls requestCancel(). No interrupt ever breaks into a serial read of a worker.
#pragma once
#include <atomic>
#include <memory>

namespace lumbra {

class SignalWatcher {
public:
    virtual ~SignalWatcher() = default;
};

// Starts watching until the returned object is destroyed (defined in the platform's file).
// Call it before any other thread is started.
std::unique_ptr<SignalWatcher> watchInterrupts(std::atomic<bool>& interrupted);

} // namespace lumbra
