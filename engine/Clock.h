// The clock seam: the worker's pauses and the local time for report stamps.
#pragma once
#include <cstdint>
#include <ctime>

namespace lumbra {

class Clock {
public:
    virtual ~Clock() = default;
    // Sleeps ms milliseconds without using CPU; may return early once gCancel is set.
    virtual void sleepMs(uint32_t ms) = 0;
    // Local wall-clock time, broken down.
    virtual std::tm localNow() = 0;
    // Ends every pause under way at once; requestCancel() calls it after setting gCancel.
    virtual void wake() {}
};

// The real clock.
Clock& systemClock();
// The clock the worker uses; tests may install a virtual one (nullptr restores the real one).
Clock& currentClock();
void setCurrentClock(Clock* clock);

// Sets gCancel and wakes every sleeper of the real clock and of the clock in use at once.
// Setting gCancel directly works too; a sleeper then notices it only when its pause ends.
void requestCancel();

} // namespace lumbra
