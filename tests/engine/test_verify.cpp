// The verify procedure against the FakeLogger behind the scripted port: which blocks it
// reads and how, what it posts, and that it leaves the logger as it found it.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/uExceptions1V0.h"
#include "engine/uLumbraVerifyThread.h"
#include "link/LoggerCommands.h"
#include "link/uFlash.h"
#include "tests/engine/ProcedureFixture.h"

namespace lumbra {

namespace {

constexpr char cEndOfImage[] = ":00000001FF";

class Verify : public ProcedureFixture {
protected:
    Notifications verify(TCmd cmd = tCMD_VERIFY) { return run(cmd); }

    // The data bytes of an image line.
    static std::vector<uint8_t> dataOf(const std::string& line) {
        RecordBuffer record{};
        EXPECT_TRUE(lineToRecord(line, record)) << line;
        return {record.begin() + 4, record.begin() + 4 + record[0]};
    }
    // The logger's memory holds the built-in image, block numbers as read addresses.
    void holdBuiltInImage() {
        for (int32_t i = 0; i < 514; ++i) {
            const std::string line = builtInLine(i);
            logger.memory[static_cast<uint16_t>(std::stoul(line.substr(3, 4), nullptr, 16))] = dataOf(line);
        }
    }
    // The command bytes of the command records sent (type 5), in order.
    std::vector<uint8_t> commandsSent() const {
        std::vector<uint8_t> commands;
        for (const std::string& line : linesSent()) {
            RecordBuffer record{};
            EXPECT_TRUE(lineToRecord(line, record)) << line;
            EXPECT_EQ(record[3], 5) << "a verify sends no data record: " << line;
            commands.push_back(record[4]);
        }
        return commands;
    }
};

struct ReadCase {
    const char* name;
    uint16_t blClass;
    uint16_t generation;
    std::vector<uint16_t> fields; // the image's data records
    std::vector<uint16_t> reads;  // the read requests' address fields
    uint16_t infoRead;
    Notifications verdict; // from the first unreadable block or the end on
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyReads : public Verify, public ::testing::WithParamInterface<ReadCase> {};

// The read requests' address fields: block numbers for 0xC802, byte addresses for 0xC801,
// and a block a 16-bit byte address cannot reach reported rather than skipped.
TEST_P(VerifyReads, AddressFieldsByBootloaderClass) {
    const ReadCase& c = GetParam();
    logger.inBootloader = true;
    logger.blClass = c.blClass;
    std::vector<std::string> lines;
    for (size_t i = 0; i < c.fields.size(); ++i)
        lines.push_back(dataLine(c.fields[i], static_cast<uint8_t>(i + 1)));
    for (size_t i = 0; i < c.reads.size(); ++i)
        logger.memory[c.reads[i]] = dataOf(lines[i]);
    lines.push_back(cEndOfImage);
    useFileImage({26151, 1, 16, 16, 18, "", c.generation, 0}, lines);

    const Notifications posted = withoutProgress(verify());
    std::vector<std::string> expected = {":0100000520DA", commandLine(cBL_READ_MEMORY, c.infoRead)};
    for (const uint16_t field : c.reads)
        expected.push_back(commandLine(cBL_READ_MEMORY, field));
    EXPECT_EQ(linesSent(), expected);
    const auto verdict = std::find_if(posted.begin(), posted.end(), [](const Notification& n) {
        return n.code == cNT_BLOCK_UNREADABLE || n.code == cNT_DONE;
    });
    EXPECT_EQ(Notifications(verdict, posted.end()), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerifyReads,
    ::testing::Values(
        ReadCase{
            "BL3", 0xC802, 3, {0x0110, 0x03DF, 0x0400}, {0x0110, 0x03DF, 0x0400}, 0x0060, {{cNT_DONE, tCMD_VERIFY}}},
        ReadCase{"BL2BlockImage",
                 0xC801,
                 3,
                 {0x0110, 0x03DF, 0x0400},
                 {0x4400, 0xF7C0},
                 0x1800,
                 {{cNT_BLOCK_UNREADABLE, 0x10000},
                  {cNT_BLOCKS_READ, 2},
                  {cNT_BLOCKS_UNREADABLE, 1},
                  {cNT_ERROR, cEX_PARTLY_VERIFIED}}},
        ReadCase{"BL2ByteImage", 0xC801, 2, {0x4400, 0xF7C0}, {0x4400, 0xF7C0}, 0x1800, {{cNT_DONE, tCMD_VERIFY}}},
        // The last block of each generation's memory is read and verified.
        ReadCase{"BL3LastBlockAtTheReadLimit",
                 0xC802,
                 3,
                 {0x0110, 0x3FFF},
                 {0x0110, 0x3FFF},
                 0x0060,
                 {{cNT_DONE, tCMD_VERIFY}}},
        ReadCase{"BL2LastBlockAtTheReadLimit",
                 0xC801,
                 2,
                 {0x4400, 0xFFC0},
                 {0x4400, 0xFFC0},
                 0x1800,
                 {{cNT_DONE, tCMD_VERIFY}}}),
    [](const auto& param) { return std::string(param.param.name); });

// A logger found running its application: the update's identification and bootloader
// entry, every block of the image read in image order, then the application started again
// with the update's wait and identify. Nothing is erased or programmed.
TEST_F(Verify, EqualMemoryOfARunningLogger) {
    holdBuiltInImage();
    const Notifications posted = verify();

    EXPECT_EQ(withoutProgress(posted), identifiedRunningLogger({{cNT_CHECK, 1},
                                                                {cNT_VERIFY, tCMD_VERIFY_START},
                                                                {cNT_BLOCKS_READ, 514},
                                                                {cNT_RESTART_APPLICATION, 0},
                                                                {cNT_CLASS, 26151},
                                                                {cNT_DONE, tCMD_VERIFY_START}}));
    const std::vector<int32_t> progress = progressOf(posted);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 99);

    const std::vector<std::string> sent = linesSent();
    ASSERT_EQ(sent.size(), 517u);
    EXPECT_EQ(sent[1], ":01006005306A") << "the information block first, as the update reads it";
    EXPECT_EQ(sent.back(), commandLine(cBL_START_APPLICATION));
    // Every block the image holds, in image order: the vector table is read in its place.
    const std::vector<std::string> reads(sent.begin() + 2, sent.end() - 1);
    for (int32_t i = 0; i < 514; ++i)
        EXPECT_EQ(reads[i], commandLine(cBL_READ_MEMORY,
                                        static_cast<uint16_t>(std::stoul(builtInLine(i).substr(3, 4), nullptr, 16))));
    EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{100, 100, 1, 4000}));
    EXPECT_TRUE(logger.started);
    EXPECT_FALSE(port.isOpen());
}

// A cancel in the pause after the application was started again stops only its check.
TEST_F(Verify, CancelAfterTheRestartStopsOnlyTheCheck) {
    holdBuiltInImage();
    clock.onSleep([](uint32_t ms) {
        if (ms == 4000)
            gCancel = true;
    });
    const Notifications posted = run(tCMD_VERIFY_START);
    EXPECT_EQ(posted.back(), (Notification{cNT_ERROR, cEX_CANCELLED_STARTED}));
    EXPECT_EQ(linesSent().back(), commandLine(cBL_START_APPLICATION));
    EXPECT_TRUE(logger.started);
}

// Every block differs: the first five are named with their memory addresses, the count
// says all; the application runs again all the same.
TEST_F(Verify, DifferingBlocksAreCountedAndTheFirstNamed) {
    const Notifications posted = withoutProgress(verify());
    const Notifications tail(std::find(posted.begin(), posted.end(), Notification{cNT_VERIFY, tCMD_VERIFY_START}) + 1,
                             posted.end());
    EXPECT_EQ(tail, (Notifications{{cNT_BLOCK_DIFFERS, 0x5200},
                                   {cNT_BLOCK_DIFFERS, 0x5240},
                                   {cNT_BLOCK_DIFFERS, 0x5280},
                                   {cNT_BLOCK_DIFFERS, 0x52C0},
                                   {cNT_BLOCK_DIFFERS, 0x5300},
                                   {cNT_BLOCKS_READ, 514},
                                   {cNT_BLOCKS_DIFFER, 514},
                                   {cNT_RESTART_APPLICATION, 0},
                                   {cNT_CLASS, 26151},
                                   {cNT_ERROR, cEX_MEMORY_DIFFERS}}));
    EXPECT_EQ(commandsSent().back(), cBL_START_APPLICATION);
}

// A block that differs in a single byte differs, wherever that byte lies in the block.
TEST_F(Verify, EveryByteOfABlockIsCompared) {
    holdBuiltInImage();
    logger.inBootloader = true;
    const std::vector<uint8_t> intact = logger.memory.at(0x0150);
    for (const size_t byte : {size_t{0}, size_t{31}, size_t{63}}) {
        SCOPED_TRACE(byte);
        logger.memory[0x0150] = intact;
        logger.memory[0x0150][byte] ^= 0x01;
        const Notifications posted = withoutProgress(verify());
        ASSERT_GE(posted.size(), 4u);
        EXPECT_EQ(Notifications(posted.end() - 4, posted.end()), (Notifications{{cNT_BLOCK_DIFFERS, 0x5400},
                                                                                {cNT_BLOCKS_READ, 514},
                                                                                {cNT_BLOCKS_DIFFER, 1},
                                                                                {cNT_ERROR, cEX_MEMORY_DIFFERS}}));
    }
}

struct FoundCase {
    const char* name;
    std::function<void(FakeLogger&)> setUp;
    Notification last;
    std::vector<uint8_t> commands; // bootloader command records sent, reads of image blocks left out
};

void PrintTo(const FoundCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyLeaves : public Verify, public ::testing::WithParamInterface<FoundCase> {};

// A logger that ran its application runs it again, whatever the verify found, unless the
// link itself failed; one found in its bootloader stays there.
TEST_P(VerifyLeaves, TheLoggerAsFound) {
    const FoundCase& c = GetParam();
    holdBuiltInImage();
    c.setUp(logger);
    const Notifications posted = verify();

    EXPECT_EQ(posted.back(), c.last);
    std::vector<uint8_t> commands = commandsSent();
    std::erase_if(commands, [&, first = true](uint8_t command) mutable {
        const bool imageRead = command == cBL_READ_MEMORY && !first;
        first = first && command != cBL_READ_MEMORY;
        return imageRead;
    });
    EXPECT_EQ(commands, c.commands);
    EXPECT_FALSE(port.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, VerifyLeaves,
                         ::testing::Values(FoundCase{"RunningEqual",
                                                     [](FakeLogger&) {},
                                                     {cNT_DONE, tCMD_VERIFY_START},
                                                     {cBL_DEVICE_INFO, cBL_READ_MEMORY, cBL_START_APPLICATION}},
                                           FoundCase{"InBootloaderEqual",
                                                     [](FakeLogger& l) { l.inBootloader = true; },
                                                     {cNT_DONE, tCMD_VERIFY},
                                                     {cBL_DEVICE_INFO, cBL_READ_MEMORY}},
                                           FoundCase{"RunningFirstGeneration",
                                                     [](FakeLogger& l) { l.blClass = 0xC800; },
                                                     {cNT_ERROR, cEX_CANNOT_VERIFY},
                                                     {cBL_START_APPLICATION_BL}},
                                           FoundCase{"InBootloaderFirstGeneration",
                                                     [](FakeLogger& l) {
                                                         l.inBootloader = true;
                                                         l.blClass = 0xC800;
                                                     },
                                                     {cNT_ERROR, cEX_CANNOT_VERIFY},
                                                     {}},
                                           FoundCase{"RunningNoFittingImage",
                                                     [](FakeLogger& l) { l.print = 19; },
                                                     {cNT_ERROR, cEX_NO_IMAGE},
                                                     {cBL_DEVICE_INFO, cBL_READ_MEMORY, cBL_START_APPLICATION}},
                                           FoundCase{"RunningReadUnanswered",
                                                     [](FakeLogger& l) { l.silentReads = {0x0150}; },
                                                     {cNT_COMM_RETRY, tCMD_VERIFY_START},
                                                     {cBL_DEVICE_INFO, cBL_READ_MEMORY}}),
                         [](const auto& param) { return std::string(param.param.name); });

// The run that follows a communication failure finds the logger in its bootloader, where
// the failed run took it: the command it is repeated with still starts the application.
TEST_F(Verify, RepeatedRunStartsTheApplicationTheFirstFound) {
    holdBuiltInImage();
    logger.silentReads = {0x0150};
    const Notification retry = verify().back();
    ASSERT_EQ(retry.code, cNT_COMM_RETRY);
    logger.silentReads.clear();
    EXPECT_TRUE(logger.inBootloader);

    const Notifications posted = verify(static_cast<TCmd>(retry.value));
    EXPECT_EQ(posted.back(), (Notification{cNT_DONE, tCMD_VERIFY_START}));
    EXPECT_EQ(commandsSent().back(), cBL_START_APPLICATION);
    EXPECT_TRUE(logger.started);
}

} // namespace

} // namespace lumbra
