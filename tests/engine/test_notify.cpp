// The notification channel and the queue a consumer waits on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/NotificationQueue.h"
#include "engine/Notify.h"

namespace lumbra {

namespace {

using namespace std::chrono_literals;

// Each handle reaches its own receiver alone, and neither is 0, which postMessage refuses. The
// receiver has run by the time postMessage returns, so the counters can be compared right after
// it.
TEST(Notify, HandlesNameTheirReceiverUntilUnregistered) {
    int firstCalls = 0;
    int secondCalls = 0;
    const int32_t first = registerReceiver([&](uint32_t, int32_t, int32_t) { ++firstCalls; });
    const int32_t second = registerReceiver([&](uint32_t, int32_t, int32_t) { ++secondCalls; });
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);

    EXPECT_TRUE(postMessage(second, WM_USER, 1, 2));
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);

    unregisterReceiver(second);
    EXPECT_FALSE(postMessage(second, WM_USER, 1, 2));
    EXPECT_EQ(secondCalls, 1);
    EXPECT_FALSE(postMessage(0, WM_USER, 1, 2));
    unregisterReceiver(first);
}

// The exception stays inside postMessage and comes back as false; the handle is still the test's
// to unregister.
TEST(Notify, AThrowingReceiverFailsThePostOnly) {
    const int32_t h = registerReceiver([](uint32_t, int32_t, int32_t) { throw std::runtime_error("receiver fault"); });
    EXPECT_FALSE(postMessage(h, WM_USER, 0, 0));
    unregisterReceiver(h);
}

// One thread posts 2000 progress values and then the end while this one takes them, so a lost,
// doubled or reordered message fails the comparison at its index.
TEST(NotificationQueue, KeepsThePostingOrderAcrossThreads) {
    NotificationQueue queue;
    constexpr int32_t count = 2000;
    std::thread poster([h = queue.handle()] {
        for (int32_t i = 0; i < count; ++i)
            postMessage(h, WM_USER, cNT_PROGRESS, i);
        postMessage(h, WM_USER, cNT_DONE, 0);
    });
    for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(queue.wait(), (Notification{cNT_PROGRESS, i}));
    EXPECT_EQ(queue.wait(), (Notification{cNT_DONE, 0}));
    poster.join();
}

TEST(NotificationQueue, WaitForGivesUpAndOtherMessagesAreIgnored) {
    NotificationQueue queue;
    // Nothing was posted yet, so the wait runs out and gives an empty optional.
    EXPECT_FALSE(queue.waitFor(20ms).has_value());
    // The code is a valid one but the message number is not WM_USER, so takeAll must not return
    // it.
    postMessage(queue.handle(), WM_USER + 1, cNT_DONE, 0);
    postMessage(queue.handle(), WM_USER, cNT_CLASS, 26151);
    postMessage(queue.handle(), WM_USER, cNT_VERSION, 0x0110);
    EXPECT_EQ(queue.takeAll(), (std::vector<Notification>{{cNT_CLASS, 26151}, {cNT_VERSION, 0x0110}}));
    EXPECT_TRUE(queue.takeAll().empty());
}

// The copied handle outlives the queue, whose end has to unregister it: a late post then fails
// instead of reaching a destroyed object.
TEST(NotificationQueue, NothingArrivesAfterItIsGone) {
    int32_t handle = 0;
    {
        NotificationQueue queue;
        handle = queue.handle();
    }
    EXPECT_FALSE(postMessage(handle, WM_USER, cNT_DONE, 0));
}

} // namespace

} // namespace lumbra
