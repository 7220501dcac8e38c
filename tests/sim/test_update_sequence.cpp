// The wire sequence of a successful update, played by a scripted client over the project's
// link against the simulator on a real pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include "engine/uExceptions1V0.h"
#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"
#include "sim/SimCommandLine.h"
#include "tests/sim/SimTestKit.h"

namespace lumbra {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Bootloader class 0xC800 is asked for neither device info nor an info block, so both steps and
// their checks are left out for it.
bool isFirstGeneration(uint16_t blClass) {
    return blClass == 0xC800;
}

// EXPECT and not ASSERT, because ASSERT returns without a value and this helper must return a
// record. When a line does not parse, the failure is noted with its text and the caller's checks
// still run on whatever r holds.
RecordBuffer parsed(const std::string& line) {
    RecordBuffer r{};
    EXPECT_TRUE(lineToRecord(line, r)) << line;
    return r;
}

std::vector<std::string> imageLinesOf(const std::string& path) {
    std::vector<std::string> lines = fileLines(path);
    std::erase_if(lines, [](const std::string& line) { return line.find('=') != std::string::npos; });
    return lines;
}

class UpdateSequence : public ::testing::TestWithParam<uint16_t>, protected ImageFiles {};

// One full update checked from three sides: the results the client collected, the exact requests
// the simulator saw, and the state the simulator ended in. An update that looks right to the
// client but took another path still fails.
TEST_P(UpdateSequence, FollowsTheUpdatersSequenceAndBootsTheNewImage) {
    const uint16_t blClass = GetParam();
    SimRig rig(settingsFromArgs({"--bl-class", std::to_string(blClass)}, imagePath));
    const UpdateResult r = runUpdate(rig.link, blClass, 0x1800, image.lines);

    EXPECT_EQ(r.application, std::make_pair(uint16_t{26151}, uint16_t{0x0110}));
    EXPECT_EQ(r.bootloader, std::make_pair(blClass, uint16_t{0}));
    if (!isFirstGeneration(blClass)) {
        // A record line is a colon plus two hex digits for each byte: count, two address bytes,
        // type, n data bytes and checksum, so 11 + 2n characters. Six data bytes give 23 here, 64
        // give 139 for the info block and one gives 13 for the erase answer.
        ASSERT_EQ(r.deviceInfo.size(), 23u);
        const RecordBuffer info = parsed(r.deviceInfo);
        EXPECT_THAT(std::vector<uint8_t>(info.begin() + 4, info.begin() + 10), ElementsAre(0, 16, 0, 18, 0, 1));
        ASSERT_EQ(r.infoBlock.size(), 139u);
        const RecordBuffer block = parsed(r.infoBlock);
        // 26151 is 0x6627, so the data must begin with 0x27 and then 0x66.
        EXPECT_EQ(makeWord(block[5], block[4]), 26151) << "class word, low byte first";
    }
    EXPECT_EQ(r.eraseAnswer.size(), 13u);
    ASSERT_EQ(r.programmed.size(), 5u);
    for (const auto& [sent, readBack] : r.programmed)
        EXPECT_EQ(readBack, sent);
    EXPECT_EQ(r.updated, std::make_pair(image.kestClass, image.version));

    // Class 0xC802 takes the address in blocks of 64 bytes: 0x1800 / 64 = 0x60. Class 0xC801 takes
    // the byte address itself.
    const std::string readInfo = blClass == 0xC802 ? "cBL_READ_MEMORY 0x0060" : "cBL_READ_MEMORY 0x1800";
    std::vector<std::string> expected = {"wake",         "wake",        "cFC_IDENTIFY", "cFC_ENTER_BOOTLOADER",
                                         "cFC_IDENTIFY", "cFC_IDENTIFY"};
    if (!isFirstGeneration(blClass))
        expected.insert(expected.end(), {"cBL_DEVICE_INFO 0x0000", readInfo});
    // The vector table block 0x03DF must come last, after the higher 0x03FE: a bootloader without
    // it refuses to start the application, so an update cut short before that point stays in the
    // bootloader.
    expected.insert(expected.end(), {"cBL_ERASE 0x0000", "data 0x0110", "data 0x0111", "data 0x0112", "data 0x03FE",
                                     "data 0x03DF", "cBL_START_APPLICATION 0x0000", "cFC_IDENTIFY"});
    EXPECT_THAT(rig.commands(), ElementsAreArray(expected));

    const SimState s = rig.engine.state();
    // These indexes count from 0 in the expected list above: 3 is the bootloader entry, 4 and 5
    // are the two identifies after it. A change to the start of that list moves them.
    EXPECT_FALSE(s.requests[3].answered) << "bootloader entry is not answered";
    EXPECT_FALSE(s.requests[4].answered) << "first identify after the entry goes unanswered";
    EXPECT_TRUE(s.requests[5].answered);
    EXPECT_EQ(s.mode, SimMode::application);
    EXPECT_TRUE(s.updateCompleted);
    EXPECT_THAT(s.programOrder, ElementsAre(0x0110, 0x0111, 0x0112, 0x03FE, cVectorBlock));
}

INSTANTIATE_TEST_SUITE_P(BootloaderClasses, UpdateSequence, ::testing::Values(0xC800, 0xC801, 0xC802),
                         [](const auto& param) { return "BL" + std::to_string(param.param - 0xC7FF); });

TEST(UpdateSequenceBuiltIn, TheBuiltInImageBootsVersion1_16) {
    const std::string path = builtInImageFile();
    const std::vector<std::string> lines = imageLinesOf(path);
    // Guards against an image file read as empty or cut short, with which the loop below would
    // prove little.
    ASSERT_GT(lines.size(), 500u) << path;
    SimRig rig(simSettings(path));
    const UpdateResult r = runUpdate(rig.link, 0xC802, 0x1800, lines);
    for (const auto& [sent, readBack] : r.programmed)
        ASSERT_EQ(readBack, sent);
    EXPECT_EQ(r.updated, std::make_pair(uint16_t{26151}, uint16_t{0x0110}));
    EXPECT_EQ(rig.engine.state().programOrder.back(), cVectorBlock);
}

// The start record hands over to the application once the vector table holds the image's;
// with the rest of the image not all there, that application is a brick that answers nothing.
TEST(Bootloader, StartBootsByTheVectorTable) {
    const ImageFiles files;
    const std::vector<std::string> complete = {dataRecordLine(0x0110), dataRecordLine(0x0111), dataRecordLine(0x0112),
                                               dataRecordLine(0x03FE), dataRecordLine(cVectorBlock)};
    struct Case {
        const char* name;
        std::vector<std::string> sent;
        SimMode after;
    };
    // complete[4] is the vector table. The second case shows that the order of arrival plays no
    // part in the decision, only what is stored when the start comes.
    const Case cases[] = {
        {"vector table missing", {complete[0], complete[1], complete[2], complete[3]}, SimMode::bootloader},
        {"vector table first, then the rest",
         {complete[4], complete[0], complete[1], complete[2], complete[3]},
         SimMode::application},
        {"a record missing", {complete[0], complete[1], complete[3], complete[4]}, SimMode::bricked},
        {"a record with other data",
         {complete[0], dataRecordLine(0x0111, 1), complete[2], complete[3], complete[4]},
         SimMode::bricked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(settingsFromArgs({"--start-in-bootloader"}, files.imagePath));
        rig.exchange(commandRecordLine(cBL_ERASE), 1);
        // Each record is echoed as sent, the one with other data too, so a matching echo does not
        // show that the record belongs to the image.
        for (const auto& line : c.sent)
            EXPECT_EQ(rig.exchange(line, 64), line);
        rig.link.sendLine(commandRecordLine(cBL_START_APPLICATION), 0, true);
        // The start is sent without waiting for an answer, so the state may only be read once the
        // simulator has logged it. back() has an element because the erase came before.
        const auto started = [](const SimState& s) { return s.requests.back().command.starts_with("cBL_START"); };
        ASSERT_TRUE(rig.engine.waitFor(started, std::chrono::seconds(5)));
        const SimState s = rig.engine.state();
        EXPECT_EQ(s.mode, c.after);
        EXPECT_EQ(s.bricked, c.after == SimMode::bricked);
        EXPECT_EQ(s.refusedStarts, c.after == SimMode::bootloader ? 1 : 0);
        if (c.after == SimMode::bricked)
            EXPECT_THROW(rig.identify(), EKest) << "a brick answers nothing";
        else
            EXPECT_EQ(rig.identify().first, c.after == SimMode::bootloader ? 0xC802 : files.image.kestClass);
    }
}

// Command records that a bootloader generation does not know get no answer (one attempt).
TEST(Bootloader, IgnoresCommandsOfOtherGenerations) {
    const ImageFiles files;
    const std::pair<uint16_t, uint8_t> cases[] = {
        {0xC800, cBL_DEVICE_INFO}, {0xC800, cBL_READ_MEMORY}, {0xC800, cBL_ERASE}, {0xC802, cBL_ERASE_BL}};
    for (const auto& [blClass, command] : cases) {
        SCOPED_TRACE(std::to_string(blClass) + " " + std::to_string(command));
        SimRig rig(settingsFromArgs({"--start-in-bootloader", "--bl-class", std::to_string(blClass)}, files.imagePath));
        EXPECT_FALSE(rig.link.transferLine(commandRecordLine(command), command == cBL_READ_MEMORY ? 64 : 1));
        // Silence alone could also come from a dead simulator; the identify shows that it still
        // runs its bootloader.
        EXPECT_EQ(rig.identify().first, blClass) << "still serving";
    }
}

TEST(Application, FormatsMemoryBlockByBlock) {
    const ImageFiles files;
    SimRig rig(settingsFromArgs({"--busy-polls", "2"}, files.imagePath));
    LinkProbe& link = rig.link;
    link.sendCommand(true, cFC_MEMORY, cFMT_BEGIN);
    std::vector<int> pollsPerBlock;
    for (int block : {1023, 512, 0}) {
        // The block number goes low byte first: 1023 is 0x03FF, sent as 0xFF, 0x03. The guards
        // stand in the order cGUARD2, cGUARD1 here and the other way round in the final frame.
        link.sendCommand(true, cFC_MEMORY, cFMT_BLOCK, 0, static_cast<uint8_t>(block & 0xFF),
                         static_cast<uint8_t>(block >> 8), cGUARD2, cGUARD1);
        int polls = 0;
        // Two busy answers and then one with bit 0x80 set make three polls for each block. The
        // limit of 20 ends the loop when the bit never comes.
        do {
            link.sendCommand(true, cFC_MEMORY, cFMT_STATUS);
            ++polls;
        } while ((link.FRxBuffer[1] & 0x80) == 0 && polls < 20);
        pollsPerBlock.push_back(polls);
    }
    link.sendCommand(true, cFC_MEMORY, cFMT_END);
    link.sendCommand(false, cFC_FINAL, 2, 0, cGUARD1, cGUARD2, 0, 0);
    EXPECT_THAT(pollsPerBlock, ElementsAre(3, 3, 3));
    // No answer is awaited for the final frame, so the test waits until the simulator has taken it
    // before it reads the state.
    ASSERT_TRUE(rig.engine.waitFor([](const SimState& s) { return s.finalReceived; }, std::chrono::seconds(5)));
    EXPECT_THAT(rig.engine.state().formattedBlocks, ElementsAre(1023, 512, 0));
}

// Wrong guard bytes, keys or block numbers are answered with the error flag and change nothing.
TEST(Application, RefusesBadStateChangingFrames) {
    const ImageFiles files;
    SimRig rig(simSettings(files.imagePath));
    // One fault in each frame, in this order: guards swapped, key 0x80 in place of 0x81, guards
    // swapped again, block 0x0400 = 1024 just past the last block 1023, second guard missing,
    // memory function 9, command 42.
    const std::array<uint8_t, 7> frames[] = {
        {cFC_ENTER_BOOTLOADER, 0x81, 0, cGUARD2, cGUARD1, 0, 0},
        {cFC_ENTER_BOOTLOADER, 0x80, 0, cGUARD1, cGUARD2, 0, 0},
        {cFC_MEMORY, cFMT_BLOCK, 0, 0xFF, 0x03, cGUARD1, cGUARD2},
        {cFC_MEMORY, cFMT_BLOCK, 0, 0x00, 0x04, cGUARD2, cGUARD1},
        {cFC_FINAL, 2, 0, cGUARD1, 0, 0, 0},
        {cFC_MEMORY, 9, 0, 0, 0, 0, 0},
        {42, 0, 0, 0, 0, 0, 0},
    };
    rig.link.sendCommand(true, cFC_MEMORY, cFMT_BEGIN); // the block frames fail for their own faults
    for (const auto& f : frames) {
        SCOPED_TRACE(std::to_string(f[0]) + "/" + std::to_string(f[1]));
        try {
            rig.link.sendCommand(true, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
            ADD_FAILURE() << "no error flag";
        } catch (const EKest& e) {
            EXPECT_EQ(e.iException, cEX_LOGGER_ERROR);
        }
    }
    const SimState s = rig.engine.state();
    EXPECT_EQ(s.mode, SimMode::application);
    EXPECT_TRUE(s.formattedBlocks.empty());
    EXPECT_FALSE(s.finalReceived);
}

TEST(Port, ServesEveryReopenOfThePort) {
    const ImageFiles files;
    // Without this option the first identify after the bootloader entry goes unanswered, as the
    // update sequence shows.
    SimRig rig(settingsFromArgs({"--answer-first-identify"}, files.imagePath));
    EXPECT_EQ(rig.identify().first, 26151);
    ASSERT_TRUE(rig.reopen());
    rig.link.sendCommand(false, cFC_ENTER_BOOTLOADER, 0x81, 0, cGUARD1, cGUARD2, 0, 0);
    // Closing and opening the port must not reset the simulator: it stays in the bootloader
    // through all three rounds.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.reopen());
        EXPECT_EQ(rig.identify().first, 0xC802);
    }
}

// A tool that ends without undoing its exclusive use must not lock the port for good.
TEST(Port, OpensAgainAfterAToolDiedHoldingItExclusively) {
    const ImageFiles files;
    SimRig rig(simSettings(files.imagePath));
    const std::string port = rig.engine.portPath();
    rig.link.closePort();
    const int fd = open(port.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
    close(fd); // as a crashed tool's descriptor is closed by the kernel

    // Exclusive use binds everyone but root: try as an unprivileged user when we are root.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(port.c_str(), 0666), 0);
    }
    bool opened = false;
    // The simulator notices the close a little later, so opening is tried up to 50 times, 20 ms
    // apart, about one second in all.
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
        // setuid cannot be taken back, so a child process makes each try and the test keeps its
        // own rights.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // _exit leaves without running the exit handlers and flushing the buffers copied from
            // the parent. Code 2 says that the rights could not be dropped, which must not be
            // mistaken for a port still locked (1).
            if (geteuid() == 0 && setuid(65534) != 0)
                _exit(2);
            const int again = open(port.c_str(), O_RDWR | O_NOCTTY);
            _exit(again >= 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2);
        opened = WEXITSTATUS(status) == 0;
        if (!opened)
            usleep(20000); // the simulator lifts the exclusive use when it sees the close
    }
    EXPECT_TRUE(opened);
}

} // namespace

} // namespace lumbra
