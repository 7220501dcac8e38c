/*
 * Builds what the simulator tests run on: record lines and small image files, simulator settings,
 * and simulators served in-process. Settings go through the simulator's own command-line parser,
 * so a test gives options as a user would. The rig opens the simulator's port before it builds its
 * link, then starts serving; runUpdate drives a whole update over such a link and returns the
 * answers for the test to judge. A simulator port that fails to open throws, as this happens
 * during construction, whereas a rejected option or record line is recorded as a test failure and
 * the run goes on.
 */
#include "tests/sim/SimTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "images/uImages.h"
#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"
#include "sim/SimCommandLine.h"

namespace lumbra {

namespace {

// Lays out length, address (high byte first), type and data, and leaves the text form to
// recordToLine. Block 0x0110 with 64 data bytes starts 40 01 10 00 in hex; the data must fit the
// buffer behind those four bytes.
std::string recordLine(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
    RecordBuffer r{};
    r[0] = static_cast<uint8_t>(data.size());
    r[1] = static_cast<uint8_t>(address >> 8);
    r[2] = static_cast<uint8_t>(address & 0xFF);
    r[3] = type;
    std::copy(data.begin(), data.end(), r.begin() + 4);
    std::string line;
    recordToLine(r, line);
    return line;
}

} // namespace

std::string commandRecordLine(uint8_t command, uint16_t address) {
    return recordLine(address, 5, {command});
}

std::string dataRecordLine(uint16_t address, uint8_t salt) {
    std::vector<uint8_t> data(64);
    // Each byte keeps the low 8 bits: block 0x0110 starts with 8432 mod 256 = 240, then 247, 254
    // and 5. Another salt shifts every byte, giving different data for the same address.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(address * 31 + i * 7 + salt);
    return recordLine(address, 0, data);
}

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TestImage makeTestImage() {
    TestImage image;
    // The vector block stands between 0x0111 and 0x0112, so an update that sent the lines in file
    // order would show in the order of the programmed records.
    image.lines = {":020000040000FA",      dataRecordLine(0x0110), dataRecordLine(0x0111), dataRecordLine(cVectorBlock),
                   dataRecordLine(0x0112), dataRecordLine(0x03FE), ":00000001FF"};
    return image;
}

TestImage makeImageWithoutData() {
    TestImage image;
    image.lines = {":1002000000000000000000000000000000000000EE", ":00000001FF"};
    return image;
}

void writeImageFile(const std::string& path, const TestImage& image) {
    std::ofstream out(path);
    out << "bootloader=3\nbootloader version=0\nclass=" << image.kestClass << "\nversionH=" << (image.version >> 8)
        << "\nversionL=" << (image.version & 0xFF) << "\nplatform=16\nprint=18\ndate=01.02.2023 10:00:00\n";
    for (const auto& line : image.lines)
        out << line << "\r\n";
}

SimSettings settingsFromArgs(std::vector<std::string> args, const std::string& imagePath) {
    if (!imagePath.empty())
        args.insert(args.begin(), {"--image", imagePath});
    // Inserted last at the front so that it becomes argv[0], ahead of --image.
    args.insert(args.begin(), "lumbra-sim");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    SimCommandLine commandLine;
    std::ostringstream out;
    std::ostringstream err;
    const int code = parseSimCommandLine(static_cast<int>(argv.size()), argv.data(), commandLine, out, err);
    EXPECT_EQ(code, -1) << err.str();
    std::string error;
    EXPECT_TRUE(completeSimSettings(commandLine, error)) << error;
    return commandLine.settings;
}

SimSettings simSettings(const std::string& imagePath) {
    return settingsFromArgs({}, imagePath);
}

namespace {

std::string openedPort(SimEngine& engine) {
    std::string error;
    if (!engine.open(error))
        throw std::runtime_error(error);
    return engine.portPath();
}

SimSettings instant(SimSettings settings) {
    settings.logger.processing = {};
    return settings;
}

} // namespace

// Members are built in declaration order: engine first, so openedPort can open it and give link
// its path, with the virtual clock installed before the link exists.
SimRig::SimRig(SimSettings settings) : engine(instant(std::move(settings))), link(0, tCMD0, openedPort(engine)) {
    engine.start();
    EXPECT_TRUE(link.openLink()) << engine.portPath();
}

SimRig::~SimRig() {
    link.closePort();
    engine.stop();
}

bool SimRig::reopen() {
    link.closePort();
    return link.openLink();
}

std::pair<uint16_t, uint16_t> SimRig::identify() {
    return lumbra::identify(link);
}

std::string SimRig::exchange(const std::string& line, uint8_t answerData) {
    return lumbra::exchange(link, line, answerData);
}

std::pair<uint16_t, uint16_t> identify(LinkProbe& link) {
    // The answer is left in FRxBuffer, class in bytes 2 and 3, version in 4 and 5, high byte
    // first.
    link.sendCommand(true, cFC_IDENTIFY);
    return {makeWord(link.FRxBuffer[2], link.FRxBuffer[3]), makeWord(link.FRxBuffer[4], link.FRxBuffer[5])};
}

std::string exchange(LinkProbe& link, const std::string& line, uint8_t answerData) {
    link.sendLine(line, answerData, true);
    std::string answer;
    link.getAnswerLine(answer);
    return answer;
}

namespace {

void programImage(LinkProbe& link, const std::vector<std::string>& lines, UpdateResult& result) {
    std::string vector;
    // The bound i + 1 < size leaves out the end record and also holds for an empty list, where
    // size - 1 would wrap around.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        RecordBuffer r{};
        EXPECT_TRUE(lineToRecord(lines[i], r)) << lines[i];
        // Only 64-byte data records are programmed; the extended-address record (type 4) or a
        // 16-byte record is skipped without being sent.
        if (r[0] != 64 || r[3] != 0)
            continue;
        // Held back and sent after the loop; if several lines had this address, only the last
        // would be sent.
        if (makeWord(r[1], r[2]) == cVectorBlock)
            vector = lines[i];
        else
            result.programmed.emplace_back(lines[i], exchange(link, lines[i], 64));
    }
    if (!vector.empty())
        result.programmed.emplace_back(vector, exchange(link, vector, 64));
}

} // namespace

UpdateResult runUpdate(LinkProbe& link, uint16_t blClass, uint32_t infoBlock, const std::vector<std::string>& lines) {
    UpdateResult result;
    link.sendCommand(false, cFC_WAKE);
    link.sendCommand(false, cFC_WAKE);
    result.application = identify(link);
    link.sendCommand(false, cFC_ENTER_BOOTLOADER, 0x81, 0, cGUARD1, cGUARD2, 0, 0);
    result.bootloader = identify(link);
    const bool first = blClass == 0xC800;
    if (!first) {
        result.deviceInfo = exchange(link, commandRecordLine(cBL_DEVICE_INFO), 6);
        // Class 0xC802 addresses memory in 64-byte blocks, so byte address 0xF7C0 becomes block
        // 0x03DF; the other classes get the address itself, cut to 16 bits.
        const uint32_t address = blClass == 0xC802 ? infoBlock / 64 : infoBlock;
        result.infoBlock = exchange(link, commandRecordLine(cBL_READ_MEMORY, static_cast<uint16_t>(address)), 64);
    }
    result.eraseAnswer = exchange(link, commandRecordLine(first ? cBL_ERASE_BL : cBL_ERASE), 1);
    programImage(link, lines, result);
    link.sendLine(commandRecordLine(first ? cBL_START_APPLICATION_BL : cBL_START_APPLICATION), 0, true);
    result.updated = identify(link);
    return result;
}

std::vector<std::string> SimRig::commands(bool answeredOnly) const {
    std::vector<std::string> names;
    for (const auto& r : engine.state().requests) {
        if (!answeredOnly || r.answered)
            names.push_back(r.command);
    }
    return names;
}

SimSettings loggerSettings(const std::vector<std::string>& simArgs) {
    return settingsFromArgs(simArgs, "");
}

SimSettings instantLoggerSettings(std::vector<std::string> simArgs) {
    simArgs.emplace_back("--instant");
    return loggerSettings(simArgs);
}

SimSettings loggerWith(const Memory& memory, const std::vector<std::string>& simArgs) {
    SimSettings settings = instantLoggerSettings(simArgs);
    ProgramMemory stored;
    for (const auto& [address, block] : memory)
        stored.store(address, block);
    settings.storedMemory = stored;
    return settings;
}

Memory builtInImageMemory() {
    const SimSettings settings = instantLoggerSettings();
    Memory memory;
    for (const ExpectedImage::Record& record : settings.image.records)
        std::copy(record.data.begin(), record.data.end(), memory[record.address].begin());
    return memory;
}

SimulatedLogger::SimulatedLogger(SimSettings settings) : engine_(std::move(settings)) {
    std::string error;
    // Throwing here leaves the destructor uncalled, so stop is not run on an engine that was not
    // started.
    if (!engine_.open(error))
        throw std::runtime_error("simulator: " + error);
    engine_.start();
}

SimulatedLogger::~SimulatedLogger() {
    engine_.stop();
}

std::vector<std::string> SimulatedLogger::commands() const {
    std::vector<std::string> names;
    for (const SeenRequest& r : engine_.state().requests)
        names.push_back(r.command);
    return names;
}

bool SimulatedLogger::holdsBuiltInImage() const {
    // One snapshot serves every comparison, so a request handled meanwhile cannot mix two states.
    const SimState s = engine_.state();
    size_t records = 0;
    for (int32_t i = 0; i < getLastLineIndex(1); ++i) {
        TBl3FileHeader header;
        int32_t last = 0;
        std::string line;
        RecordBuffer record{};
        if (!imageAccess(1, cImageItemLine, i, header, last, line) || !lineToRecord(line, record))
            return false;
        if (record[0] != 64 || record[3] != 0)
            continue;
        ++records;
        const auto block = s.program.find(makeWord(record[1], record[2]));
        if (block == s.program.end() || !std::equal(block->second.begin(), block->second.end(), record.begin() + 4))
            return false;
    }
    // Catches blocks in memory that the image does not have; the loop alone only proves that the
    // image's blocks are there.
    return s.program.size() == records;
}

} // namespace lumbra
