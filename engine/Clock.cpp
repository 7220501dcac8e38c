#include "engine/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/Cancel.h"
#include "engine/LocalTime.h"

namespace lumbra {

namespace {

// Never destroyed: a detached worker may still sleep while the program exits.
struct CancelSignal {
    std::mutex mutex;
    std::condition_variable wake;
};

CancelSignal& cancelSignal() {
    static auto* signal = new CancelSignal;
    return *signal;
}

class SystemClock : public Clock {
public:
    void sleepMs(uint32_t ms) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        CancelSignal& signal = cancelSignal();
        std::unique_lock lock(signal.mutex);
        signal.wake.wait_until(lock, deadline, [] { return gCancel.load(std::memory_order_relaxed); });
    }

    std::tm localNow() override { return toLocalTime(std::time(nullptr)); }

    void wake() override {
        CancelSignal& signal = cancelSignal();
        // Taking the mutex orders the caller's store of gCancel before any sleeper's next look.
        { std::lock_guard lock(signal.mutex); }
        signal.wake.notify_all();
    }
};

std::atomic<Clock*> gInstalledClock{nullptr};

} // namespace

// Never destroyed, like the cancel signal.
Clock& systemClock() {
    static auto* clock = new SystemClock;
    return *clock;
}

Clock& currentClock() {
    Clock* clock = gInstalledClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void setCurrentClock(Clock* clock) {
    gInstalledClock.store(clock, std::memory_order_release);
}

void requestCancel() {
    gCancel.store(true, std::memory_order_relaxed);
    Clock& inUse = currentClock();
    if (&inUse != &systemClock())
        inUse.wake();
    systemClock().wake();
}

} // namespace lumbra
