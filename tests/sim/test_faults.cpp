// Every fault the simulator can inject, observed on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"
#include "sim/FaultInjector.h"
#include "tests/sim/SimTestKit.h"

namespace lumbra {

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// An 8-byte request: the command with its top bit set, six parameters, and the CRC over the seven
// bytes before it.
Bytes frame(uint8_t command, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0, uint8_t p4 = 0, uint8_t p5 = 0,
            uint8_t p6 = 0) {
    Bytes f = {static_cast<uint8_t>(command | 0x80), p1, p2, p3, p4, p5, p6};
    f.push_back(crc8(f.data(), 7));
    return f;
}

Bytes text(const std::string& s) {
    return {s.begin(), s.end()};
}
std::string str(const Bytes& b) {
    return {b.begin(), b.end()};
}

// Writes request on the simulator's port and reads until want bytes came, the line stayed
// quiet for quietTime, or it hung up. What arrived is returned, nothing for silence.
Bytes rawExchange(SimRig& rig, const Bytes& request, size_t want, std::chrono::milliseconds quietTime = 150ms) {
    // Goes to the descriptor directly, past the link's retries, which would hide a faulty or
    // missing answer.
    const int fd = static_cast<int>(rig.link.FhPort);
    // Drops bytes left from an earlier answer, which would otherwise count as the start of this
    // one.
    tcflush(fd, TCIOFLUSH);
    EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    Bytes got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        // The quiet time starts anew with each chunk, so it limits gaps and not the whole answer.
        // A timeout, an error and a hang-up without data all end the loop with what came so far.
        if (poll(&p, 1, static_cast<int>(quietTime.count())) <= 0 || (p.revents & POLLIN) == 0)
            break;
        uint8_t buffer[256];
        // Asks for no more than is still wanted, so the result has at most want bytes.
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - got.size()));
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

const Bytes cIdentify = frame(cFC_IDENTIFY);
const Bytes cDeviceInfo = text(commandRecordLine(cBL_DEVICE_INFO));

// Compares the common length only: a missing tail is no difference, so the short-answer cases
// compare whole vectors instead.
std::vector<size_t> differingPositions(const Bytes& a, const Bytes& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            at.push_back(i);
    }
    return at;
}

bool validFrame(const Bytes& f) {
    return f.size() == 8 && crc8(f.data(), 7) == f[7];
}

bool validLine(const Bytes& l) {
    RecordBuffer r{};
    return lineToRecord(str(l), r);
}

// Exactly one byte differs, at a position from first to last, and the check fails.
template <class Valid>
void expectOneByteChanged(const Bytes& faulty, const Bytes& clean, size_t first, size_t last, Valid valid) {
    const auto at = differingPositions(faulty, clean);
    // Stops before at[0] is read on an empty list; it leaves this helper only, not the calling
    // check.
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0], first);
    EXPECT_LE(at[0], last);
    EXPECT_FALSE(valid(faulty));
}

// The faulty answer to exchange 1 and the clean answer to the same request as exchange 2.
std::pair<Bytes, Bytes> faultyThenClean(SimRig& rig, const Bytes& request, size_t want) {
    // The length of the faulty answer is not checked here, as a dropped or short one is a result
    // for the caller to judge.
    Bytes faulty = rawExchange(rig, request, want);
    Bytes clean = rawExchange(rig, request, want);
    EXPECT_EQ(clean.size(), want);
    return {faulty, clean};
}

// The list equal holds two entries for each erase cycle, so cycle 2 (index 1), record 2 (k = 1) is
// entry 3. {true, false, true, true} therefore means that only the second record of the first
// cycle reads back changed.
void expectReadbacks(SimRig& rig, const std::vector<bool>& equal) {
    const std::string a = dataRecordLine(0x0110);
    const std::string b = dataRecordLine(0x0111);
    for (size_t cycle = 0; cycle < equal.size() / 2; ++cycle) {
        SCOPED_TRACE("erase cycle " + std::to_string(cycle + 1));
        rig.exchange(commandRecordLine(cBL_ERASE), 1);
        for (size_t k = 0; k < 2; ++k) {
            const std::string& line = k == 0 ? a : b;
            const std::string readBack = rig.exchange(line, 64); // checksum valid, or it would retry
            EXPECT_EQ(readBack == line, equal[cycle * 2 + k]) << "record " << k + 1;
        }
    }
}

void formatBlock(SimRig& rig, uint16_t block) {
    // The block number goes low byte first, so block 5 is sent as 5, 0. The guard bytes stand in
    // the opposite order to the bootloader entry command.
    rig.link.sendCommand(true, cFC_MEMORY, cFMT_BLOCK, 0, static_cast<uint8_t>(block & 0xFF),
                         static_cast<uint8_t>(block >> 8), cGUARD2, cGUARD1);
}

bool formatDone(SimRig& rig) {
    rig.link.sendCommand(true, cFC_MEMORY, cFMT_STATUS);
    // Bit 0x80 of answer byte 1 is set once the block is done.
    return (rig.link.FRxBuffer[1] & 0x80) != 0;
}

bool waitForHangUp(SimRig& rig) {
    // The simulator runs on its own thread, so its state may show the hang-up a little after the
    // line falls silent; the wait ends after 5 s at the latest.
    return rig.engine.waitFor([](const SimState& s) { return s.hungUp; }, 5s);
}

struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(SimRig&)> check;
};

TEST(Faults, EachFaultShowsOnTheWire) {
    const FaultCase cases[] = {
        {"drop the first answer",
         {"--drop", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cIdentify, 8);
             EXPECT_TRUE(faulty.empty());
             EXPECT_TRUE(validFrame(clean));
         }},
        {"drop every answer",
         {"--drop-prob", "1"},
         [](SimRig& rig) {
             for (int i = 0; i < 3; ++i)
                 EXPECT_TRUE(rawExchange(rig, cIdentify, 8).empty());
         }},
        {"corrupt a frame byte",
         {"--corrupt-char", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cIdentify, 8);
             // Positions 1 to 6 lie between the command byte and the CRC at 7; both stay as they
             // were, so the CRC no longer fits.
             expectOneByteChanged(faulty, clean, 1, 6, validFrame);
         }},
        {"corrupt a frame CRC",
         {"--corrupt-crc", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cIdentify, 8);
             EXPECT_THAT(differingPositions(faulty, clean), ::testing::ElementsAre(7u));
         }},
        {"short frame",
         {"--short", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cIdentify, 8);
             EXPECT_EQ(faulty, Bytes(clean.begin(), clean.begin() + 7));
         }},
        {"error flag",
         {"--error-flag", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cIdentify, 8);
             // The CRC fits the changed frame, so only the 0x20 bit in the first byte tells of the
             // error.
             EXPECT_TRUE(validFrame(faulty));
             EXPECT_EQ(faulty[0], clean[0] | 0x20);
             EXPECT_EQ(Bytes(faulty.begin() + 1, faulty.begin() + 7), Bytes(clean.begin() + 1, clean.begin() + 7));
         }},
        {"corrupt a line character",
         {"--start-in-bootloader", "--corrupt-char", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cDeviceInfo, 23);
             // The 23 characters are a colon, 20 digits of header and data (positions 1 to 20) and
             // 2 checksum digits (21 and 22).
             expectOneByteChanged(faulty, clean, 1, 20, validLine);
         }},
        {"corrupt a line checksum",
         {"--start-in-bootloader", "--corrupt-crc", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cDeviceInfo, 23);
             EXPECT_FALSE(differingPositions(faulty, clean).empty());
             // A changed checksum byte may alter one or both of its digits, so any position from
             // 21 on is accepted.
             for (size_t at : differingPositions(faulty, clean))
                 EXPECT_GE(at, 21u);
             EXPECT_FALSE(validLine(faulty));
         }},
        {"short line",
         {"--start-in-bootloader", "--short", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cDeviceInfo, 23);
             EXPECT_EQ(faulty, Bytes(clean.begin(), clean.end() - 1));
         }},
        {"error flag leaves lines alone",
         {"--start-in-bootloader", "--error-flag", "1"},
         [](SimRig& rig) {
             auto [faulty, clean] = faultyThenClean(rig, cDeviceInfo, 23);
             EXPECT_EQ(faulty, clean);
         }},
        {"different read-back once",
         {"--start-in-bootloader", "--readback-diff", "2"},
         [](SimRig& rig) {
             expectReadbacks(rig, {true, false, true, true});
         }},
        {"different read-back always",
         {"--start-in-bootloader", "--readback-diff-always", "2"},
         [](SimRig& rig) {
             expectReadbacks(rig, {true, false, true, false});
         }},
        {"never leave the application",
         {"--stay-in-app"},
         [](SimRig& rig) {
             rig.link.sendCommand(false, cFC_ENTER_BOOTLOADER, 0x81, 0, cGUARD1, cGUARD2, 0, 0);
             // 26151 is the class of the test image, reported by the application; seeing it twice
             // after the entry command shows that the logger stayed there.
             EXPECT_EQ(rig.identify().first, 26151);
             EXPECT_EQ(rig.identify().first, 26151);
         }},
        {"hang up after an exchange",
         {"--hangup-after", "1"},
         [](SimRig& rig) {
             EXPECT_EQ(rawExchange(rig, cIdentify, 8).size(), 8u);
             EXPECT_TRUE(rawExchange(rig, cIdentify, 8).empty());
             EXPECT_TRUE(waitForHangUp(rig));
         }},
        {"hang up in the middle of an answer",
         {"--hangup-mid", "1"},
         [](SimRig& rig) {
             EXPECT_EQ(rawExchange(rig, cIdentify, 8).size(), 4u);
             EXPECT_TRUE(rawExchange(rig, cIdentify, 8).empty());
             EXPECT_TRUE(waitForHangUp(rig));
         }},
        {"a format block stays busy",
         {"--format-stuck", "5"},
         [](SimRig& rig) {
             rig.link.sendCommand(true, cFC_MEMORY, cFMT_BEGIN);
             formatBlock(rig, 5);
             // Block 5 must stay busy through 25 status requests, and block 4 must finish
             // afterwards, which ties the fault to the block number.
             for (int poll = 0; poll < 25; ++poll)
                 ASSERT_FALSE(formatDone(rig)) << poll;
             formatBlock(rig, 4);
             EXPECT_TRUE(formatDone(rig));
         }},
    };
    const ImageFiles files;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new simulator: faults are counted by exchange number, and a port hung
        // up by one case would be lost to the next.
        SimRig rig(settingsFromArgs(c.args, files.imagePath));
        c.check(rig);
    }
}

// The random choices repeat for the same seed and differ for another.
TEST(Faults, RandomChoicesFollowTheSeed) {
    const auto outcomes = [](uint32_t seed) {
        FaultConfig config;
        config.seed = seed;
        config.dropProbability = 0.5;
        // Marks all 16 answers for corruption, so the seed can show both in which answers are
        // missing and in which byte changes.
        config.corruptCharAt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        FaultInjector faults(config);
        std::vector<Bytes> sent;
        for (int i = 0; i < 16; ++i)
            sent.push_back(faults.apply(true, frame(cFC_IDENTIFY, static_cast<uint8_t>(i))).bytes);
        return sent;
    };
    const auto first = outcomes(7);
    EXPECT_EQ(outcomes(7), first);
    EXPECT_NE(outcomes(8), first);
    const auto dropped = std::count_if(first.begin(), first.end(), [](const Bytes& b) { return b.empty(); });
    // Both outcomes must occur among the 16 answers, or comparing the lists would say little about
    // dropping; the fixed seed makes the count repeat.
    EXPECT_GT(dropped, 0);
    EXPECT_LT(dropped, 16);
}

// --pace holds a 64-byte read-back for the time 278 characters take at 9600 baud (290 ms).
TEST(Pacing, DelaysAnswersByTheirLineTime) {
    const ImageFiles files;
    SimRig rig(settingsFromArgs({"--start-in-bootloader", "--pace"}, files.imagePath));
    const Bytes line = text(dataRecordLine(0x0110));
    const auto start = std::chrono::steady_clock::now();
    // A paced answer takes longer than the default quiet time of 150 ms, which would end the read
    // with nothing.
    const Bytes answer = rawExchange(rig, line, line.size(), 5s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer, line);
    // The request and its read-back have 139 characters each, and 278 characters of 10 bits at
    // 9600 baud take 289.6 ms; the bound sits about 10 ms lower.
    EXPECT_GE(elapsed, 280ms);
}

} // namespace

} // namespace lumbra
