// The worker thread: run frame, final notification, progress, self-freeing threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <new>
#include <thread>

#include "engine/Clock.h"
#include "engine/NotificationQueue.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/ScriptedSerialPort.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using namespace std::chrono_literals;

struct Posted {
    int32_t code;
    int32_t value;
    // Tells a notification posted before the port was closed from one posted after, so the tests
    // can check the order of closing and notifying.
    bool portOpen; // whether the port was open when the notification was posted
    bool operator==(const Posted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << "{" << p.code << ", " << p.value << (p.portOpen ? ", open}" : ", closed}");
}

// A scripted port, a virtual clock and a receiver that notes each notification together
// with the port's state at that moment. Runs happen on the calling thread.
struct Rig {
    Rig() {
        // The callback captures this, so a Rig has to stay at one address while registered; that
        // is why copying is deleted below.
        handle = registerReceiver([this](uint32_t, int32_t code, int32_t value) {
            posted.push_back({code, value, port.isOpen()});
        });
    }
    // Unregistering happens before the members are destroyed, so the callback cannot reach a dead
    // posted or port.
    ~Rig() { unregisterReceiver(handle); }

    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Returns a copy of everything posted so far; a second run on the same Rig would also return
    // the notifications of the first.
    std::vector<Posted> run(const std::function<void(LinkProbe&)>& procedure, TCmd cmd = tCMD_VERIFY) {
        LinkProbe worker(handle, cmd, "ttyUSB3");
        worker.procedure = procedure;
        worker.runHere();
        return posted;
    }

    ScriptedSerialPort port;
    VirtualClock clock;
    // Declared after port and clock, so the two overrides are destroyed before the objects they
    // refer to.
    UseSerialPort usePort{port};
    UseClock useClock{clock};
    int32_t handle = 0;
    std::vector<Posted> posted;
};

class Worker : public ::testing::Test {
protected:
    // gCancel is global, so a test that sets it would otherwise cancel the runs of the next one.
    void SetUp() override { gCancel = false; }
    void TearDown() override { gCancel = false; }
};

TEST_F(Worker, WakesTheLoggerRunsTheProcedureAndEndsWithDone) {
    Rig rig;
    std::vector<int> writesAtSleep;
    // Notes how many frames were written when each pause begins; 1 then 2 shows that the pauses
    // follow the frames instead of both coming at the end.
    rig.clock.onSleep([&](uint32_t) { writesAtSleep.push_back(rig.port.count(PortOp::write)); });
    rig.port.replyFrame(0x00);
    const auto posted = rig.run([](LinkProbe& l) {
        l.sendCommand(true, 1);
        l.setProgress(1, 2);
    });

    EXPECT_EQ(rig.port.openedName(), "ttyUSB3");
    EXPECT_EQ(rig.port.openedBaud(), 9600);
    const auto writes = rig.port.writes();
    // Fatal on purpose: the checks below index three elements.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], Bytes(8, 0));
    EXPECT_EQ(writes[1], Bytes(8, 0));
    EXPECT_EQ(writes[2][0], 0x81);
    EXPECT_THAT(rig.clock.sleeps(), ElementsAre(100, 100));
    EXPECT_THAT(writesAtSleep, ElementsAre(1, 2)) << "a pause after each wake frame";
    // Progress 1 of 2 gives 1 * 99 / 2 = 49 in whole numbers. It arrives with the port open, while
    // the final notification carries the command and arrives with the port closed.
    EXPECT_THAT(posted, ElementsAre(Posted{cNT_PROGRESS, 49, true}, Posted{cNT_DONE, tCMD_VERIFY, false}));
    EXPECT_EQ(rig.port.count(PortOp::close), 1);
}

TEST_F(Worker, OneFinalNotificationAfterThePortIsClosed) {
    struct Case {
        const char* what;
        std::function<void()> ending;
        Posted final;
    };
    // A missing answer is reported as a retry carrying the command; the other EKest cases carry
    // their exception code as an error, and exceptions of other types end as an error with value
    // 0.
    const Case cases[] = {
        {"returns", [] {}, {cNT_DONE, tCMD_VERIFY, false}},
        {"no answer", [] { throw EKest(cEX_NO_ANSWER); }, {cNT_COMM_RETRY, tCMD_VERIFY, false}},
        {"programming", [] { throw EKest(cEX_PROGRAMMING); }, {cNT_ERROR, cEX_PROGRAMMING, false}},
        {"port i/o", [] { throw EKest(cEX_PORT_IO, "ReadFile"); }, {cNT_ERROR, cEX_PORT_IO, false}},
        {"allocation", [] { throw std::bad_alloc(); }, {cNT_ERROR, 0, false}},
        {"not an exception class", [] { throw 7; }, {cNT_ERROR, 0, false}},
    };
    for (const auto& c : cases) {
        // A fresh Rig per case starts the notifications and the close count from zero.
        Rig rig;
        EXPECT_THAT(rig.run([&](LinkProbe&) { c.ending(); }), ElementsAre(c.final)) << c.what;
        EXPECT_EQ(rig.port.count(PortOp::close), 1) << c.what;
    }
}

TEST_F(Worker, UnopenablePortEndsWithErrorTenAndNothingOnTheWire) {
    Rig rig;
    rig.port.refuseOpen();
    bool procedureRan = false;
    EXPECT_THAT(rig.run([&](LinkProbe&) { procedureRan = true; }),
                ElementsAre(Posted{cNT_ERROR, cEX_PORT_NOT_READY, false}));
    EXPECT_FALSE(procedureRan);
    EXPECT_THAT(rig.port.writes(), IsEmpty());
    EXPECT_EQ(rig.port.count(PortOp::close), 0) << "nothing to close";
}

TEST_F(Worker, FailuresDuringTheWakeFramesEndTheRun) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        int32_t code;
        int writes;
    };
    // Both cases leave one frame on the wire: the first cancels in the pause after frame one, the
    // second lets one write through and fails the next.
    const Case cases[] = {
        {"cancel in the first pause", [](Rig& r) { r.clock.onSleep([](uint32_t) { gCancel = true; }); }, cEX_CANCELLED,
         1},
        {"second wake frame not written", [](Rig& r) { r.port.failNext(PortOp::write, 1); }, cEX_PORT_IO, 1},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not per row, and the cancel case leaves the flag set.
        gCancel = false;
        Rig rig;
        c.arrange(rig);
        bool procedureRan = false;
        EXPECT_THAT(rig.run([&](LinkProbe&) { procedureRan = true; }), ElementsAre(Posted{cNT_ERROR, c.code, false}))
            << c.what;
        EXPECT_FALSE(procedureRan) << c.what;
        EXPECT_EQ(rig.port.writes().size(), static_cast<size_t>(c.writes)) << c.what;
    }
}

TEST_F(Worker, ProgressIsPostedOnlyWhenThePercentageChanges) {
    struct Step {
        int32_t a;
        int32_t b;
        int32_t posted; // -1: nothing posted
    };
    // The rows depend on their order, since each is compared with the percentage before it. {5, 0}
    // posts nothing in the first row, where 0 is already current, but posts 0 after 99. 513 of 514
    // gives 50787 / 514, cut down to 98.
    const Step steps[] = {
        {5, 0, -1},                   // division by zero gives 0, the value right after a reset
        {1, 514, -1},                 // 0 again
        {513, 514, 98},               //
        {-3, 10, 0},                  // below 0 is 0
        {20, 10, 99},                 // above 99 is 99
        {20, 10, -1},                 // unchanged
        {5, 0, 0},                    //
        {30'000'000, 40'000'000, 74}, // a * 99 beyond 32 bits
        {1, -2, 0},
    };
    Rig rig;
    // This worker is never run; setProgress is called directly, so the port is closed in each
    // expected notification.
    LinkProbe worker(rig.handle);
    worker.resetProgress();
    for (const auto& s : steps) {
        rig.posted.clear();
        worker.setProgress(s.a, s.b);
        if (s.posted < 0)
            EXPECT_THAT(rig.posted, IsEmpty()) << s.a << "/" << s.b;
        else
            EXPECT_THAT(rig.posted, ElementsAre(Posted{cNT_PROGRESS, s.posted, false})) << s.a << "/" << s.b;
    }
    // Moves the percentage to 98 first. The last row left it at 0, so without this step the check
    // below would pass even if resetProgress did nothing.
    worker.setProgress(513, 514);
    rig.posted.clear();
    worker.resetProgress();
    worker.setProgress(0, 514);
    EXPECT_THAT(rig.posted, IsEmpty()) << "0 right after a reset is not posted";
    EXPECT_EQ(worker.FnProgres, 0);
}

// A worker that counts its destructions.
class CountedWorker : public LinkProbe {
public:
    using LinkProbe::LinkProbe;
    ~CountedWorker() override { destroyed.fetch_add(1); }
    // Static because the workers are gone when it is read, and atomic because they are destroyed
    // on their own threads.
    static inline std::atomic<int> destroyed{0};
};

TEST_F(Worker, StartedWorkersFreeThemselvesAndCanBeAwaited) {
    ScriptedSerialPort port;
    UseSerialPort usePort(port);
    port.refuseOpen();
    NotificationQueue queue;
    CountedWorker::destroyed = 0;
    for (const TCmd cmd : {tCMD0, tCMD_VERIFY_START, tCMD_VERIFY})
        createCommThread<CountedWorker>(queue.handle(), cmd, "ttyUSB0");
    // Has to come before the count and the queue are read, and before port and queue leave scope
    // while workers may still use them.
    TCommThread::waitForAllWorkers();
    EXPECT_EQ(CountedWorker::destroyed.load(), 3);
    const auto got = queue.takeAll();
    // The three notifications are equal, so the order in which the threads finish does not matter.
    EXPECT_THAT(got,
                ElementsAre(Notification{cNT_ERROR, cEX_PORT_NOT_READY}, Notification{cNT_ERROR, cEX_PORT_NOT_READY},
                            Notification{cNT_ERROR, cEX_PORT_NOT_READY}));
}

TEST_F(Worker, WaitingForWorkersBlocksUntilTheLastHasEnded) {
    ScriptedSerialPort port;
    VirtualClock clock;
    UseSerialPort usePort(port);
    UseClock useClock(clock);
    NotificationQueue queue;
    std::promise<void> release;
    // A shared_future can be copied, which std::function demands of the lambda that holds it; a
    // plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    auto* worker = new LinkProbe(queue.handle(), tCMD_VERIFY_START, "ttyUSB0");
    worker->procedure = [released](LinkProbe&) { released.wait(); };
    // No delete follows: a started worker frees itself, so the pointer must not be used after this
    // call.
    worker->start();

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        TCommThread::waitForAllWorkers();
        returned = true;
    });
    // Gives the waiter time to return too early. A slow machine can only hide such a mistake, not
    // make the check fail wrongly.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    release.set_value();
    waiter.join();
    EXPECT_TRUE(returned.load());
    // A zero timeout suffices, because the final notification is already queued once the wait has
    // returned.
    EXPECT_EQ(queue.waitFor(0ms), (Notification{cNT_DONE, tCMD_VERIFY_START}));
}

TEST_F(Worker, CancelCutsAPauseShortAndEndsTheRun) {
    ScriptedSerialPort port;
    UseSerialPort usePort(port); // the real clock
    NotificationQueue queue;
    auto* worker = new LinkProbe(queue.handle(), tCMD0, "ttyUSB0");
    worker->procedure = [](LinkProbe& l) {
        // Signals the test that the wake frames are over and the long pause is about to begin.
        l.setProgress(1, 2);
        currentClock().sleepMs(20'000);
        l.sendCommand(true, 1);
    };
    worker->start();
    ASSERT_EQ(queue.waitFor(5s), (Notification{cNT_PROGRESS, 49}));
    // Taken after the progress notification, so only the reaction to the cancel is timed. Less
    // than 3 s against a pause of 20 s shows that the pause was cut short.
    const auto start = std::chrono::steady_clock::now();
    requestCancel();
    EXPECT_EQ(queue.waitFor(5s), (Notification{cNT_ERROR, cEX_CANCELLED}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    TCommThread::waitForAllWorkers();
    EXPECT_FALSE(port.isOpen());
    // A third write would mean that the command went out despite the cancel.
    EXPECT_EQ(port.count(PortOp::write), 2) << "only the wake frames";
}

} // namespace

} // namespace lumbra
