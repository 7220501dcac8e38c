// The simulator's answer delay, which the soak uses to put answers close before and after
// the read time-outs: a delayed answer arrives that much later, the next one on time.
#include <gtest/gtest.h>

#include <chrono>

#include "link/LoggerCommands.h"
#include "link/SerialPortPosix.h"
#include "link/uConvert1V0.h"
#include "sim/SimEngine.h"

namespace lumbra {

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

struct Read {
    size_t got = 0;
    milliseconds took{0};
};

Read identifyOnce(PosixSerialPort& port, PortHandle h) {
    uint8_t frame[8] = {0x80 | cFC_IDENTIFY, 0, 0, 0, 0, 0, 0, 0};
    frame[7] = crc8(frame, 7);
    size_t written = 0;
    EXPECT_TRUE(port.purge(h));
    EXPECT_TRUE(port.write(h, frame, 8, written));
    uint8_t answer[8] = {};
    Read r;
    const auto start = SteadyClock::now();
    EXPECT_TRUE(port.read(h, answer, 8, r.got));
    r.took = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
    if (r.got == 8) {
        EXPECT_EQ(crc8(answer, 7), answer[7]);
    }
    return r;
}

TEST(SimulatorDelay, AnswerArrivesThatMuchLaterAndOnlyForItsExchange) {
    struct Case {
        int delayMs;
        bool inTime; // within the 208 ms a frame answer may take
    };
    for (const Case c : {Case{100, true}, Case{400, false}}) {
        SCOPED_TRACE(c.delayMs);
        SimSettings settings;
        settings.logger.startInBootloader = true;
        settings.faults.delayAt = {1};
        settings.faults.delayMs = c.delayMs;
        SimEngine sim(settings);
        std::string error;
        ASSERT_TRUE(sim.open(error)) << error;
        sim.start();
        PosixSerialPort port;
        const PortHandle h = port.open(sim.portPath(), 9600);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);

        const Read delayed = identifyOnce(port, h);
        EXPECT_EQ(delayed.got, c.inTime ? 8u : 0u);
        EXPECT_GE(delayed.took, c.inTime ? milliseconds(c.delayMs - 10) : milliseconds(200));
        // A late answer still comes, within another read time-out.
        uint8_t late[8] = {};
        size_t lateGot = 0;
        EXPECT_TRUE(port.read(h, late, 8, lateGot));
        EXPECT_EQ(lateGot, c.inTime ? 0u : 8u);

        // Not delayed itself: a delay of 400 ms would miss the read time-out.
        EXPECT_EQ(identifyOnce(port, h).got, 8u);
        port.close(h);
    }
}

} // namespace

} // namespace lumbra
