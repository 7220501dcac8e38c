// The real clock's pauses and how a cancel request cuts them short.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/Clock.h"
#include "engine/uCommThread.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A cancel left set by an earlier test would end the pauses here at once, and one left by these
// tests would reach later ones, so gCancel is cleared on both sides.
class RealClock : public ::testing::Test {
protected:
    void SetUp() override { gCancel = false; }
    void TearDown() override { gCancel = false; }
};

TEST_F(RealClock, SleepsAtLeastTheTimeAsked) {
    const auto start = SteadyClock::now();
    systemClock().sleepMs(60);
    EXPECT_GE(SteadyClock::now() - start, 60ms);
}

TEST_F(RealClock, RequestCancelWakesASleeper) {
    std::thread sleeper([] { systemClock().sleepMs(20'000); });
    // The 50 ms let the thread reach its pause. The 5 s bound below lies far under the 20 s asked,
    // so a pause run to its end cannot meet it.
    std::this_thread::sleep_for(50ms);
    const auto start = SteadyClock::now();
    requestCancel();
    sleeper.join();
    EXPECT_LT(SteadyClock::now() - start, 5s);
    EXPECT_TRUE(gCancel.load());
}

TEST_F(RealClock, RequestCancelWakesTheClockInUseToo) {
    // Declared outside the inner scope, so that its wakes can still be read after use has ended.
    VirtualClock clock;
    {
        UseClock use(clock);
        requestCancel();
    }
    EXPECT_EQ(clock.wakes(), 1);
    EXPECT_TRUE(gCancel.load());
}

TEST_F(RealClock, NoPauseOnceCancelled) {
    gCancel = true;
    const auto start = SteadyClock::now();
    systemClock().sleepMs(20'000);
    EXPECT_LT(SteadyClock::now() - start, 5s);
}

} // namespace

} // namespace lumbra
