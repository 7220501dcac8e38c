// VirtualClock: a Clock whose sleeps return at once. Each sleep is recorded and advances a
// virtual time, from which localNow() is derived. A hook runs on every sleep (e.g. to set
// gCancel in the middle of a run); wake-ups (requestCancel) are counted. UseClock installs it
// as currentClock() for one scope.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/Clock.h"

namespace lumbra {

class VirtualClock : public Clock {
public:
    VirtualClock();

    void sleepMs(uint32_t ms) override;
    std::tm localNow() override;
    void wake() override;

    std::vector<uint32_t> sleeps() const;
    uint64_t elapsedMs() const;
    int wakes() const;
    // localNow() gives this now and advances with later sleeps.
    void setLocalTime(const std::tm& start);
    void onSleep(std::function<void(uint32_t ms)> hook);

private:
    mutable std::mutex mutex_;
    std::vector<uint32_t> sleeps_;
    uint64_t elapsedMs_ = 0;
    int wakes_ = 0;
    uint64_t startElapsedMs_ = 0; // virtual time at which localNow() was start_
    std::tm start_{};
    std::function<void(uint32_t)> hook_;
};

// Restores the clock that was current before, so installations may nest.
class UseClock {
public:
    explicit UseClock(Clock& clock) : previous_(&currentClock()) { setCurrentClock(&clock); }
    ~UseClock() { setCurrentClock(previous_); }
    UseClock(const UseClock&) = delete;
    UseClock& operator=(const UseClock&) = delete;

private:
    Clock* previous_;
};

} // namespace lumbra
