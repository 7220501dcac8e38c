/*
 * Keeps time as a millisecond counter that moves only when sleepMs() is called. Local time is
 * computed from that counter and a start time, and one mutex guards all of the state.
 */
#include "tests/support/VirtualClock.h"

#include <ctime>

namespace lumbra {

VirtualClock::VirtualClock() {
    start_.tm_year = 2024 - 1900;
    start_.tm_mon = 0;
    start_.tm_mday = 15;
    start_.tm_hour = 9;
    // A negative value lets mktime() work out whether daylight saving applies.
    start_.tm_isdst = -1;
}

void VirtualClock::sleepMs(uint32_t ms) {
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(ms);
        elapsedMs_ += ms;
        hook = hook_;
    }
    // Time has already advanced and the lock is released, so the hook may query or set this clock.
    if (hook)
        hook(ms);
}

std::tm VirtualClock::localNow() {
    std::lock_guard lock(mutex_);
    std::tm now = start_;
    // Counting from the start time each time keeps fractions: two sleeps of 1500 ms give 3
    // seconds, not 2.
    now.tm_sec += static_cast<int>((elapsedMs_ - startElapsedMs_) / 1000);
    std::mktime(&now); // normalises the fields
    return now;
}

void VirtualClock::wake() {
    std::lock_guard lock(mutex_);
    ++wakes_;
}

int VirtualClock::wakes() const {
    std::lock_guard lock(mutex_);
    return wakes_;
}

std::vector<uint32_t> VirtualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

uint64_t VirtualClock::elapsedMs() const {
    std::lock_guard lock(mutex_);
    return elapsedMs_;
}

void VirtualClock::setLocalTime(const std::tm& start) {
    std::lock_guard lock(mutex_);
    start_ = start;
    startElapsedMs_ = elapsedMs_;
}

void VirtualClock::onSleep(std::function<void(uint32_t)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

} // namespace lumbra
