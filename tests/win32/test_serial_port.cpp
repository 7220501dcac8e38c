// The Win32 serial port against a pseudo-terminal peer (pty_peer.py) that echoes every byte
// and hangs up on a marker. The peer links the ports COM3 and COM12 to its terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/uExceptions1V0.h"
#include "link/LoggerCommands.h"
#include "link/SerialPortWin32.h"
#include "tests/support/LinkProbe.h"

namespace lumbra {

namespace {

constexpr const char* cPort = "COM3";
// Sent to the peer to make it hang up (close its end of the terminal).
const std::vector<uint8_t> cHangUpMarker = {0xF0, 'H', 'A', 'N', 'G', '-', 'U', 'P', 0xF0};

using SteadyClock = std::chrono::steady_clock;

class Win32Port : public ::testing::Test {
protected:
    void SetUp() override {
        h_ = port_.open(cPort, 9600);
        ASSERT_NE(h_, INVALID_HANDLE_VALUE) << port_.lastFailure();
    }
    void TearDown() override {
        if (h_ != INVALID_HANDLE_VALUE)
            port_.close(h_);
    }

    // Reads until n bytes came or a read brought nothing.
    std::vector<uint8_t> readUpTo(size_t n) {
        std::vector<uint8_t> bytes(n);
        size_t total = 0;
        for (size_t got = 1; total < n && got > 0;) {
            EXPECT_TRUE(port_.read(h_, bytes.data() + total, n - total, got)) << port_.lastFailure();
            total += got;
        }
        bytes.resize(total);
        return bytes;
    }

    Win32SerialPort port_{runningUnderWine()};
    PortHandle h_ = INVALID_HANDLE_VALUE;
};

} // namespace

TEST(Win32PortOpen, TwoDigitAndOneDigitNamesOpen) {
    Win32SerialPort port(runningUnderWine());
    for (const char* name : {"COM12", "COM3"}) {
        const PortHandle h = port.open(name, 9600);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name << ": " << port.lastFailure();
        EXPECT_TRUE(port.clearError(h)) << name;
        EXPECT_TRUE(port.close(h)) << name;
    }
}

TEST(Win32PortOpen, MissingPortFailsWithTheSystemsReason) {
    Win32SerialPort port(runningUnderWine());
    EXPECT_EQ(port.open("", 9600), INVALID_HANDLE_VALUE);
    for (const char* name : {"COM99", "NOSUCHPORT"}) {
        EXPECT_EQ(port.open(name, 9600), INVALID_HANDLE_VALUE) << name;
        EXPECT_TRUE(port.lastFailure().starts_with("CreateFileW: ")) << port.lastFailure();
        EXPECT_GT(port.lastFailure().size(), 13u) << "the system's text is missing";
    }
}

TEST(Win32PortOpen, SecondOpenFailsWhilePortIsHeld) {
    if (runningUnderWine())
        GTEST_SKIP() << "wine opens a serial port a second time";
    Win32SerialPort port(false);
    const PortHandle first = port.open(cPort, 9600);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << port.lastFailure();
    EXPECT_EQ(port.open(cPort, 9600), INVALID_HANDLE_VALUE);
    port.close(first);
}

TEST(Win32PortOpen, DevicePathHasThePrefix) {
    EXPECT_EQ(serialDevicePath("COM12"), L"\\\\.\\COM12");
}

// No flow control, no translation: the XON/XOFF characters, the block's space characters,
// line ends and zero bytes come back as sent.
TEST_F(Win32Port, BytesPassUnchangedBothWays) {
    const std::vector<uint8_t> sent = {0x00, 0x11, 0x13, 0x20, 0x0D, 0x0A, 0xFF, 0x7F, 0x03,
                                       0x1A, 0x00, 0x20, 0x13, 0x11, 0x55, 0xAA, 0x0A, 0x0D};
    ASSERT_TRUE(port_.clearError(h_));
    ASSERT_TRUE(port_.purge(h_));
    size_t written = 0;
    ASSERT_TRUE(port_.write(h_, sent.data(), sent.size(), written)) << port_.lastFailure();
    EXPECT_EQ(written, sent.size());
    EXPECT_EQ(readUpTo(sent.size()), sent);
}

// A read of n bytes ends after n + 200 ms with what came: nothing from a silent peer, the
// echoed bytes when fewer than asked came.
TEST_F(Win32Port, ReadEndsAfterItsTimeOutWithWhatCame) {
    for (const size_t sent : {size_t{0}, size_t{3}}) {
        const uint8_t bytes[3] = {0x01, 0x02, 0x03};
        size_t written = 0;
        ASSERT_TRUE(port_.write(h_, bytes, sent, written));
        uint8_t answer[8] = {};
        size_t got = 99;
        const auto start = SteadyClock::now();
        ASSERT_TRUE(port_.read(h_, answer, sizeof answer, got)) << port_.lastFailure();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
        EXPECT_EQ(got, sent);
        EXPECT_GE(waited.count(), 200) << "the read did not wait for its time-out";
    }
}

TEST_F(Win32Port, PurgeDropsWaitingInput) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    size_t written = 0;
    ASSERT_TRUE(port_.write(h_, bytes, sizeof bytes, written));
    uint8_t first = 0;
    size_t got = 0;
    ASSERT_TRUE(port_.read(h_, &first, 1, got)); // the echo has arrived
    ASSERT_TRUE(port_.purge(h_));
    EXPECT_TRUE(readUpTo(3).empty());
}

// Last: the peer is gone afterwards. Once the line is hung up, the next exchange fails
// with a port error instead of waiting for answers.
TEST(Win32PortHangUp, ExchangeAfterHangUpRaisesPortIo) {
    Win32SerialPort port(runningUnderWine());
    setCurrentSerialPort(&port);
    LinkProbe probe(0, tCMD0, cPort);
    ASSERT_TRUE(probe.openLink()) << port.lastFailure();
    size_t written = 0;
    ASSERT_TRUE(port.write(probe.FhPort, cHangUpMarker.data(), cHangUpMarker.size(), written));
    // Each read waits up to 208 ms; the peer closes its end at once.
    uint8_t sink[8];
    size_t got = 0;
    for (int i = 0; i < 25 && port.clearError(probe.FhPort); ++i)
        port.read(probe.FhPort, sink, sizeof sink, got);

    try {
        probe.sendCommand(true, cFC_IDENTIFY);
        ADD_FAILURE() << "no failure after the hang-up";
    } catch (const EKest& e) {
        EXPECT_EQ(e.iException, cEX_PORT_IO) << e.what();
    }
    probe.closePort();
    setCurrentSerialPort(nullptr);
}

} // namespace lumbra
