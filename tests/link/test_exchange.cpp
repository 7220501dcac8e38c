// Command frames and record lines over a scripted port with a virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/uExceptions1V0.h"
#include "link/uFlash.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/ScriptedSerialPort.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr uint8_t cFC_IDENTIFY = 1;

// A valid record line with n data bytes.
std::string recordLine(int n) {
    // The bytes after the count give address 0x1240 and type 0. Data values wrap at 256: byte 63
    // is 441 - 256 = 185. Keep n at 64 or below, since recordToLine refuses more and leaves just
    // the colon.
    RecordBuffer record{};
    record[0] = static_cast<uint8_t>(n);
    record[1] = 0x12;
    record[2] = 0x40;
    for (int i = 0; i < n; ++i)
        record[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    std::string line;
    recordToLine(record, line);
    return line;
}

// Runs action and returns the EKest it raised; fails the test when it raised none.
EKest raised(const std::function<void()>& action) {
    try {
        action();
    } catch (const EKest& e) {
        return e;
    }
    ADD_FAILURE() << "no EKest raised";
    // Gives the caller something to compare after the failure has been recorded.
    return EKest(-1);
}

// A port, a clock and an opened link of their own, for one case of a table.
struct Rig {
    // The body runs after all members exist, so the link opens with the scripted port and clock
    // already in use. Keep the member order: the port and clock come before the objects that refer
    // to them, and the link comes last.
    Rig() { EXPECT_TRUE(link.openLink()); }
    ScriptedSerialPort port;
    VirtualClock clock;
    UseSerialPort usePort{port};
    UseClock useClock{clock};
    LinkProbe link;
};

class Exchange : public ::testing::Test {
protected:
    // Some tests leave this global set, and a set flag would make the next test's exchange raise
    // at once.
    void SetUp() override { gCancel = false; }
    void TearDown() override { gCancel = false; }

    // Drops the first recorded call, made when the rig opened its link, so that a test sees just
    // its own exchange. The erase relies on that call being there.
    std::vector<PortOp> callsAfterOpen() const {
        auto calls = port.calls();
        calls.erase(calls.begin());
        return calls;
    }

    Rig rig;
    // These references point into rig, which must therefore be declared before them.
    ScriptedSerialPort& port = rig.port;
    VirtualClock& clock = rig.clock;
    LinkProbe& probe = rig.link;
};

TEST_F(Exchange, FramesOnTheWire) {
    struct Case {
        uint8_t command;
        std::array<uint8_t, 6> params;
        Bytes wire;
    };
    // A frame is the command with its top bit set, six parameters and the CRC of those seven
    // bytes. The wake command is the exception: eight zero bytes, whatever the parameters.
    const Case cases[] = {
        {cFC_IDENTIFY, {}, {0x81, 0, 0, 0, 0, 0, 0, 0xAA}},
        {10, {1, 0, 0, 0, 0, 0}, {0x8A, 0x01, 0, 0, 0, 0, 0, 0x2B}},
        {cFC_WAKE, {1, 2, 3, 4, 5, 6}, Bytes(8, 0)},
    };
    for (const auto& c : cases) {
        const auto& p = c.params;
        EXPECT_NO_THROW(probe.sendCommand(false, c.command, p[0], p[1], p[2], p[3], p[4], p[5]));
        EXPECT_EQ(port.writes().back(), c.wire) << int(c.command);
    }
    EXPECT_EQ(port.count(PortOp::read), 0) << "no answer expected, nothing read";
}

TEST_F(Exchange, AnsweredFrameClearsPurgesWritesReads) {
    port.replyFrame(0x00, {0, 0x66, 0x27, 0x01, 0x10, 0});
    EXPECT_NO_THROW(probe.sendCommand(true, cFC_IDENTIFY));
    // Clearing and purging come before the write, so that bytes left from an earlier exchange
    // cannot be taken for this answer.
    EXPECT_THAT(callsAfterOpen(), ElementsAre(PortOp::clearError, PortOp::purge, PortOp::write, PortOp::read));
    // Byte 0 holds the flag given first to replyFrame, so payload byte 1, 0x66, lands at index 2.
    EXPECT_EQ(probe.FRxBuffer[2], 0x66);
    EXPECT_EQ(probe.FRxBuffer[5], 0x10);
    EXPECT_THAT(clock.sleeps(), IsEmpty());
}

TEST_F(Exchange, BadFrameAnswersAreRetriedFiveTimesThenNoAnswer) {
    Bytes badCrc = answerFrame(0x00);
    badCrc[7] ^= 0x01;
    const Bytes sevenBytes(badCrc.begin(), badCrc.begin() + 7);
    // With a wrong CRC the error flag does not count: the answer is retried like other damaged
    // ones and does not raise a logger error.
    Bytes badCrcWithErrorFlag = answerFrame(0xA0);
    badCrcWithErrorFlag[7] ^= 0x01;
    const std::pair<const char*, Bytes> answers[] = {
        {"silence", {}},
        {"seven bytes", sevenBytes},
        {"wrong CRC", badCrc},
        {"wrong CRC, error flag", badCrcWithErrorFlag},
    };
    for (const auto& [what, answer] : answers) {
        Rig own;
        for (int i = 0; i < 5; ++i)
            own.port.reply(answer);
        EXPECT_EQ(raised([&] { own.link.sendCommand(true, cFC_IDENTIFY); }).iException, cEX_NO_ANSWER) << what;
        const auto writes = own.port.writes();
        ASSERT_EQ(writes.size(), 5u) << what;
        for (const auto& w : writes)
            EXPECT_EQ(w, writes.front()) << what << ": the same frame every time";
        // Five attempts have four pauses between them; there is none after the last.
        EXPECT_THAT(own.clock.sleeps(), ElementsAre(100, 100, 100, 100)) << what;
    }
}

TEST_F(Exchange, FrameSucceedsOnTheLastAttempt) {
    port.replySilence(4);
    port.replyFrame(0x00);
    EXPECT_NO_THROW(probe.sendCommand(true, cFC_IDENTIFY));
    EXPECT_EQ(port.count(PortOp::write), 5);
    EXPECT_THAT(clock.sleeps(), ElementsAre(100, 100, 100, 100));
}

TEST_F(Exchange, ErrorFlagRaisesLoggerErrorWithoutRetry) {
    // This time the CRC is right, so the flag is a genuine answer, and asking again is not tried.
    port.replyFrame(0xA0);
    const EKest e = raised([&] { probe.sendCommand(true, cFC_IDENTIFY); });
    EXPECT_EQ(e.iException, cEX_LOGGER_ERROR);
    EXPECT_STREQ(e.what(), "Kest Exception!");
    EXPECT_EQ(port.count(PortOp::write), 1);
    EXPECT_THAT(clock.sleeps(), IsEmpty());
}

TEST_F(Exchange, FailingPortCallRaisesPortIoWithItsNameWithoutRetry) {
    const std::pair<PortOp, const char*> failures[] = {
        {PortOp::clearError, "ClearCommError"},
        {PortOp::purge, "PurgeComm"},
        {PortOp::write, "WriteFile"},
        {PortOp::read, "ReadFile"},
    };
    const std::pair<const char*, std::function<void(LinkProbe&)>> exchanges[] = {
        {"frame", [](LinkProbe& l) { l.sendCommand(true, cFC_IDENTIFY); }},
        {"line", [](LinkProbe& l) { l.sendLine(recordLine(1), 1, false); }},
    };
    for (const auto& [op, name] : failures) {
        for (const auto& [kind, exchange] : exchanges) {
            Rig own;
            own.port.failNext(op);
            const EKest e = raised([&] { exchange(own.link); });
            EXPECT_EQ(e.iException, cEX_PORT_IO) << kind << " " << name;
            EXPECT_STREQ(e.what(), name) << kind;
            // An attempt begins with clearError, so a count of one shows that there was no second
            // attempt, whichever call failed.
            EXPECT_EQ(own.port.count(PortOp::clearError), 1) << kind << " " << name;
            EXPECT_THAT(own.clock.sleeps(), IsEmpty()) << kind << " " << name;
        }
    }
}

TEST_F(Exchange, CancelRaisesBeforeAnythingIsWritten) {
    gCancel = true;
    EXPECT_EQ(raised([&] { probe.sendCommand(true, cFC_IDENTIFY); }).iException, cEX_CANCELLED);
    EXPECT_EQ(raised([&] { probe.sendLine(recordLine(1), 1, true); }).iException, cEX_CANCELLED);
    EXPECT_EQ(port.count(PortOp::write), 0);
}

TEST_F(Exchange, CancelDuringRetryPauseStopsBeforeNextAttempt) {
    // The virtual clock runs this in the pause after the unanswered first attempt, so the flag is
    // seen before a second frame goes out.
    clock.onSleep([](uint32_t) { gCancel = true; });
    EXPECT_EQ(raised([&] { probe.sendCommand(true, cFC_IDENTIFY); }).iException, cEX_CANCELLED);
    EXPECT_EQ(port.count(PortOp::write), 1);
}

TEST_F(Exchange, ShortFrameWriteIsRetriedButShortLineWriteRaises) {
    // Seven of the eight frame bytes are accepted. A frame is then sent again after one pause,
    // while a line cut short raises at once, which makes three writes in all.
    port.shortWriteNext(7);
    EXPECT_NO_THROW(probe.sendCommand(false, cFC_IDENTIFY));
    EXPECT_EQ(port.count(PortOp::write), 2);
    EXPECT_THAT(clock.sleeps(), ElementsAre(100));

    const std::string line = recordLine(4);
    port.shortWriteNext(line.size() - 1);
    const EKest e = raised([&] { probe.sendLine(line, 0, false); });
    EXPECT_EQ(e.iException, cEX_PORT_IO);
    EXPECT_STREQ(e.what(), "WriteFile <> txCnt");
    EXPECT_EQ(port.count(PortOp::write), 3);
}

TEST_F(Exchange, LineWithoutAnswerReadsNothing) {
    const std::string line = recordLine(64);
    // An expected length of 0 means that no answer is awaited. The answer line is then empty, and
    // a caller's old text is replaced.
    EXPECT_TRUE(probe.sendLine(line, 0, true));
    EXPECT_EQ(port.writes().back(), Bytes(line.begin(), line.end()));
    EXPECT_EQ(port.count(PortOp::read), 0);
    std::string answer = "stale";
    probe.getAnswerLine(answer);
    EXPECT_EQ(answer, "");
}

TEST_F(Exchange, LineAnswerOfTheExpectedLengthIsTaken) {
    std::vector<size_t> wanted;
    const std::string answer64 = recordLine(64);
    port.setResponder([&](const Bytes&, size_t n) {
        wanted.push_back(n);
        return Bytes(answer64.begin(), answer64.end());
    });
    EXPECT_TRUE(probe.sendLine(recordLine(64), 64, true));
    std::string answer;
    probe.getAnswerLine(answer);
    EXPECT_EQ(answer, answer64);
    // One read asks for exactly the length of a line with 64 data bytes: 1 + 2 * (4 + 64 + 1) =
    // 139.
    EXPECT_THAT(wanted, ElementsAre(139u));
}

TEST_F(Exchange, LineAnswerStartIsLeftToTheParser) {
    std::string answer = recordLine(1);
    // The exchange checks the digits and checksum but not the first character; lineToRecord is
    // what refuses a line without its colon.
    answer[0] = 'X';
    port.replyText(answer);
    EXPECT_TRUE(probe.transferLine(recordLine(1), 1));
}

TEST_F(Exchange, BadLineAnswersAreRetried) {
    const std::string good = recordLine(64);
    std::string badSum = good;
    // Character 20 lies in the data, so the altered digit no longer fits the checksum, while the
    // line keeps its length and valid digits.
    badSum[20] = badSum[20] == '0' ? '1' : '0';
    std::string nonHex = good;
    nonHex[20] = 'g';
    const std::pair<const char*, std::string> answers[] = {
        {"silence", ""},
        {"138 characters", good.substr(0, 138)},
        {"wrong checksum", badSum},
        {"not a hex digit", nonHex},
    };
    for (const auto& [what, answer] : answers) {
        // The last argument of sendLine decides how running out of attempts is reported: by
        // raising cEX_NO_ANSWER or by returning false. The attempts and pauses are the same either
        // way.
        for (const bool raise : {true, false}) {
            Rig own;
            for (int i = 0; i < 5; ++i)
                own.port.replyText(answer);
            if (raise)
                EXPECT_EQ(raised([&] { own.link.sendLine(good, 64, true); }).iException, cEX_NO_ANSWER) << what;
            else
                EXPECT_FALSE(own.link.sendLine(good, 64, false)) << what;
            EXPECT_EQ(own.port.count(PortOp::write), 5) << what;
            EXPECT_THAT(own.clock.sleeps(), ElementsAre(100, 100, 100, 100)) << what;
            EXPECT_EQ(own.link.FRxCnt, 139) << what << ": the answer length, valid or not";
        }
    }
}

TEST_F(Exchange, ClosePortTwiceClosesOnce) {
    probe.closePort();
    // The first call resets the handle to INVALID_HANDLE_VALUE, so the second finds nothing to
    // close and does not reach the port.
    probe.closePort();
    EXPECT_EQ(port.count(PortOp::close), 1);
    EXPECT_EQ(probe.FhPort, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(port.isOpen());
}

} // namespace

} // namespace lumbra
