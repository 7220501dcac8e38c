// The simulator's hardware rules: program memory kept in a state file, flash programming
// that only clears bits, the order of the format commands, processing times, and the power
// cut with the boot decision that follows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/uExceptions1V0.h"
#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"
#include "sim/ProgramMemory.h"
#include "sim/SimCommandLine.h"
#include "tests/sim/SimTestKit.h"

namespace lumbra {

using ::testing::HasSubstr;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

ProgramMemory::Block blockOf(const std::string& line) {
    RecordBuffer r{};
    EXPECT_TRUE(lineToRecord(line, r)) << line;
    ProgramMemory::Block block{};
    std::copy_n(r.begin() + 4, block.size(), block.begin());
    return block;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StateFile, KeepsProgramMemoryAcrossSaveAndLoad) {
    TempDir dir;
    ProgramMemory memory;
    const ProgramMemory::Block a = blockOf(dataRecordLine(0x0110));
    const ProgramMemory::Block b = blockOf(dataRecordLine(0x03DF, 7));
    memory.program(0x0110, a.data(), a.size());
    memory.program(0x03DF, b.data(), b.size());
    std::string error;
    ASSERT_TRUE(memory.save(dir.file("state"), error)) << error;

    ProgramMemory loaded;
    ASSERT_TRUE(loaded.load(dir.file("state"), error)) << error;
    EXPECT_EQ(loaded.blocks(), memory.blocks());
    EXPECT_EQ(loaded.read(0x0110), a);
    ProgramMemory::Block erased;
    erased.fill(0xFF);
    EXPECT_EQ(loaded.read(0x0200), erased);
    EXPECT_FALSE(std::filesystem::exists(dir.file("state.tmp")));
}

// A stop at any moment leaves the old file or the new one: a temporary file left by a crash
// is ignored and replaced, a file that is damaged or cut short is refused by name, and a
// save that cannot be written keeps the file that was there.
TEST(StateFile, CrashSafety) {
    TempDir dir;
    const std::string path = dir.file("state");
    ProgramMemory memory;
    const ProgramMemory::Block a = blockOf(dataRecordLine(0x0110));
    memory.program(0x0110, a.data(), a.size());
    std::string error;
    ASSERT_TRUE(memory.save(path, error)) << error;
    const std::string saved = fileText(path);

    std::ofstream(path + ".tmp") << "lumbra-sim program memory 1\n0110 12"; // a save cut off mid-way
    ProgramMemory loaded;
    ASSERT_TRUE(loaded.load(path, error)) << error;
    EXPECT_EQ(loaded.blocks(), memory.blocks());
    ASSERT_TRUE(memory.save(path, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    const std::pair<std::string, const char*> damaged[] = {
        {saved.substr(0, saved.size() - 4), "cut short"},
        {saved.substr(0, 40), "line 2"},
        {"something else\n", "no simulator state file"},
    };
    for (const auto& [text, message] : damaged) {
        std::ofstream(dir.file("damaged"), std::ios::trunc) << text;
        ProgramMemory refused;
        EXPECT_FALSE(refused.load(dir.file("damaged"), error));
        EXPECT_THAT(error, HasSubstr(message));
    }
    SimCommandLine commandLine;
    const std::string damagedPath = dir.file("damaged");
    const char* argv[] = {"lumbra-sim", "--state", damagedPath.c_str()};
    std::ostringstream out, err;
    ASSERT_EQ(parseSimCommandLine(3, argv, commandLine, out, err), -1) << err.str();
    EXPECT_FALSE(completeSimSettings(commandLine, error));
    EXPECT_THAT(error, HasSubstr(damagedPath));

    EXPECT_FALSE(memory.save(dir.file("missing/state"), error));
    EXPECT_THAT(error, HasSubstr("missing/state.tmp"));
    EXPECT_EQ(fileText(path), saved);
}

// Programming without an erase clears bits only: the block holds the AND of both records, and
// the read-back shows it. The state file follows every erase and every record.
TEST(Flash, ProgrammingWithoutAnEraseAndsTheBits) {
    const ImageFiles files;
    const std::string state = files.dir.file("state");
    SimRig rig(settingsFromArgs({"--start-in-bootloader", "--state", state}, files.imagePath));
    const std::string first = dataRecordLine(0x0110);
    const std::string second = dataRecordLine(0x0110, 0x5A);
    ASSERT_EQ(rig.exchange(first, 64), first);
    const std::string readBack = rig.exchange(second, 64);

    ProgramMemory::Block expected = blockOf(first);
    const ProgramMemory::Block other = blockOf(second);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] &= other[i];
    EXPECT_NE(readBack, second);
    EXPECT_EQ(blockOf(readBack), expected);
    ProgramMemory stored;
    std::string error;
    ASSERT_TRUE(stored.load(state, error)) << error;
    EXPECT_EQ(stored.read(0x0110), expected);

    rig.exchange(commandRecordLine(cBL_ERASE), 1);
    ASSERT_TRUE(stored.load(state, error)) << error;
    EXPECT_TRUE(stored.blocks().empty());
    EXPECT_EQ(rig.exchange(second, 64), second);
}

// Begin opens a format, blocks and status polls need it, end closes it when no block is
// busy: every request out of that order gets the error flag.
TEST(Format, CommandsOutOfOrderGetTheErrorFlag) {
    struct Step {
        uint8_t step;
        bool error;
    };
    const std::pair<const char*, std::vector<Step>> cases[] = {
        {"block before begin", {{cFMT_BLOCK, true}, {cFMT_BEGIN, false}, {cFMT_BLOCK, false}}},
        {"status before begin", {{cFMT_STATUS, true}}},
        {"end before begin", {{cFMT_END, true}}},
        {"end while a block is busy", {{cFMT_BEGIN, false}, {cFMT_BLOCK, false}, {cFMT_END, true}}},
        {"block after end", {{cFMT_BEGIN, false}, {cFMT_END, false}, {cFMT_BLOCK, true}}},
        {"in order",
         {{cFMT_BEGIN, false}, {cFMT_BLOCK, false}, {cFMT_STATUS, false}, {cFMT_STATUS, false}, {cFMT_END, false}}},
    };
    const ImageFiles files;
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        SimRig rig(settingsFromArgs({"--busy-polls", "1"}, files.imagePath));
        for (const Step& s : steps) {
            const uint8_t p3 = s.step == cFMT_BLOCK ? 0xFF : 0;
            const uint8_t p4 = s.step == cFMT_BLOCK ? 0x03 : 0;
            const uint8_t p5 = s.step == cFMT_BLOCK ? cGUARD2 : 0;
            const uint8_t p6 = s.step == cFMT_BLOCK ? cGUARD1 : 0;
            bool flagged = false;
            try {
                rig.link.sendCommand(true, cFC_MEMORY, s.step, 0, p3, p4, p5, p6);
            } catch (const EKest& e) {
                EXPECT_EQ(e.iException, cEX_LOGGER_ERROR);
                flagged = true;
            }
            EXPECT_EQ(flagged, s.error) << "step " << int(s.step);
        }
    }
}

// The logger works before it answers: each processing time is at least the extra wait.
TEST(Processing, AnswersComeAfterTheProcessingTime) {
    const ImageFiles files;
    struct Case {
        const char* option;
        std::string line;
        uint8_t answerData;
    };
    const Case cases[] = {
        {"--erase-ms", commandRecordLine(cBL_ERASE), 1},
        {"--program-ms", dataRecordLine(0x0110), 64},
        {"--readback-ms", commandRecordLine(cBL_READ_MEMORY, 0x0110), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        SimulatedLogger logger(
            settingsFromArgs({"--instant", "--start-in-bootloader", c.option, "150"}, files.imagePath));
        LinkProbe link(0, tCMD0, logger.port());
        ASSERT_TRUE(link.openLink());
        const auto start = SteadyClock::now();
        EXPECT_TRUE(link.transferLine(c.line, c.answerData));
        EXPECT_GE(SteadyClock::now() - start, 150ms);
        link.closePort();
    }
}

// A logger still booting answers nothing: after the bootloader entry until
// --bootloader-entry-ms passed, after the start record until --boot-ms passed. The identify
// is tried every 308 ms (208 ms read time-out, 100 ms pause).
TEST(Processing, BootingLoggerAnswersOnlyAfterItsBootTime) {
    const ImageFiles files;
    SimulatedLogger logger(settingsFromArgs(
        {"--instant", "--answer-first-identify", "--bootloader-entry-ms", "250", "--boot-ms", "500"}, files.imagePath));
    LinkProbe link(0, tCMD0, logger.port());
    ASSERT_TRUE(link.openLink());
    const UpdateResult r = runUpdate(link, 0xC802, 0x1800, files.image.lines);
    link.closePort();
    EXPECT_EQ(r.updated.first, files.image.kestClass);

    std::vector<std::pair<std::string, bool>> identifies; // after the entry and after the start
    for (const SeenRequest& seen : logger.state().requests) {
        if (seen.command == "cFC_ENTER_BOOTLOADER" || seen.command == "cBL_START_APPLICATION 0x0000")
            identifies.emplace_back(seen.command, false);
        else if (seen.command == "cFC_IDENTIFY" && !identifies.empty())
            identifies.emplace_back("identify", seen.answered);
    }
    const std::vector<std::pair<std::string, bool>> expected = {{"cFC_ENTER_BOOTLOADER", false},
                                                                {"identify", false},
                                                                {"identify", true},
                                                                {"cBL_START_APPLICATION 0x0000", false},
                                                                {"identify", false},
                                                                {"identify", false},
                                                                {"identify", true}};
    EXPECT_EQ(identifies, expected);
}

// The updater's whole sequence with a format, up to the power cut; false when the link died.
bool playUpdateWithFormat(LinkProbe& link, const std::vector<std::string>& lines) {
    try {
        runUpdate(link, 0xC802, 0x1800, lines);
        link.sendCommand(true, cFC_MEMORY, cFMT_BEGIN);
        link.sendCommand(true, cFC_MEMORY, cFMT_BLOCK, 0, 0xFF, 0x03, cGUARD2, cGUARD1);
        link.sendCommand(true, cFC_MEMORY, cFMT_STATUS);
        link.sendCommand(true, cFC_MEMORY, cFMT_END);
        link.sendCommand(false, cFC_FINAL, 2, 0, cGUARD1, cGUARD2, 0, 0);
        return true;
    } catch (const EKest&) {
        return false;
    }
}

// Cut in each phase, then powered up again from the state file: the application runs only
// when the vector table was programmed after the whole image; before that the bootloader.
TEST(PowerCut, PowersUpInTheBootloaderUntilTheImageIsComplete) {
    const ImageFiles files;
    const std::pair<uint16_t, uint16_t> oldApplication{26151, 0x0110};
    const std::pair<uint16_t, uint16_t> newApplication{files.image.kestClass, files.image.version};
    const std::pair<uint16_t, uint16_t> bootloader{0xC802, 0};
    const std::pair<const char*, std::pair<uint16_t, uint16_t>> cases[] = {
        {"enter", oldApplication},
        {"erase", bootloader},
        {"first-record", bootloader},
        {"last-record", bootloader},
        {"vector", bootloader},
        {"start", newApplication},
        {"format-begin", newApplication},
        {"format-block", newApplication},
        {"format-end", newApplication},
        {"final", newApplication},
        {"3", oldApplication},
        {"9", bootloader},
    };
    for (const auto& [cut, identity] : cases) {
        SCOPED_TRACE(cut);
        const std::string state = files.dir.file(std::string("state-") + cut);
        {
            SimRig rig(settingsFromArgs({"--state", state, "--power-cut-at", cut}, files.imagePath));
            EXPECT_EQ(playUpdateWithFormat(rig.link, files.image.lines), cut == std::string("final"));
            EXPECT_TRUE(rig.engine.waitFor([](const SimState& s) { return s.poweredOff; }, 5s));
            EXPECT_FALSE(rig.engine.state().bricked);
        }
        SimRig restarted(settingsFromArgs({"--state", state}, files.imagePath));
        EXPECT_EQ(restarted.identify(), identity);
        EXPECT_FALSE(restarted.engine.state().bricked);
    }
}

// Phase names stand for their first request; anything else is refused before serving.
TEST(PowerCut, OptionTakesARequestNumberOrAPhase) {
    const ImageFiles files;
    EXPECT_EQ(settingsFromArgs({"--power-cut-at", "12"}, files.imagePath).powerCut.request, 12);
    EXPECT_EQ(settingsFromArgs({"--power-cut-at", "vector"}, files.imagePath).powerCut.phase, "vector");
    for (const char* bad : {"0", "-3", "12x", "vectors"}) {
        SimCommandLine commandLine;
        const char* argv[] = {"lumbra-sim", "--power-cut-at", bad};
        std::ostringstream out, err;
        EXPECT_EQ(parseSimCommandLine(3, argv, commandLine, out, err), 2) << bad;
        EXPECT_THAT(err.str(), HasSubstr("--power-cut-at")) << bad;
    }
}

} // namespace

} // namespace lumbra
