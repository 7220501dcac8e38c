#include "sim/LoggerModel.h"

#include <algorithm>
#include <cstdio>

#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"

namespace {

constexpr uint8_t cErrorFlag = 0x20;
constexpr uint8_t cBlockDone = 0x80;
constexpr uint8_t cEnterBootloaderKey = 0x81;
constexpr uint8_t cFinalKey = 2;
constexpr uint8_t cRecordTypeData = 0;
constexpr uint8_t cRecordTypeCommand = 5;
constexpr int cFormatBlockCount = 1024;

uint8_t high(uint16_t w) {
    return static_cast<uint8_t>(w >> 8);
}
uint8_t low(uint16_t w) {
    return static_cast<uint8_t>(w & 0xFF);
}

// An answer frame: byte 0 the command number (with the error flag on failure), bytes 1-6
// the payload, byte 7 the CRC-8.
std::vector<uint8_t> answerFrame(uint8_t command, std::array<uint8_t, 6> payload, bool error = false) {
    std::vector<uint8_t> f(8);
    f[0] = static_cast<uint8_t>(command | (error ? cErrorFlag : 0));
    std::copy(payload.begin(), payload.end(), f.begin() + 1);
    f[7] = crc8(f.data(), 7);
    return f;
}

std::vector<uint8_t> errorFrame(uint8_t command) {
    return answerFrame(command, {}, true);
}

std::vector<uint8_t> answerRecord(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
    RecordBuffer r{};
    r[0] = static_cast<uint8_t>(data.size());
    r[1] = high(address);
    r[2] = low(address);
    r[3] = type;
    std::copy(data.begin(), data.end(), r.begin() + 4);
    std::string line;
    recordToLine(r, line);
    return {line.begin(), line.end()};
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

const char* frameCommandName(uint8_t command) {
    switch (command) {
    case cFC_IDENTIFY: return "cFC_IDENTIFY";
    case cFC_ENTER_BOOTLOADER: return "cFC_ENTER_BOOTLOADER";
    case cFC_FINAL: return "cFC_FINAL";
    case cFC_MEMORY: return "cFC_MEMORY";
    default: return nullptr;
    }
}

const char* formatStepName(uint8_t step) {
    switch (step) {
    case cFMT_BEGIN: return "cFMT_BEGIN";
    case cFMT_END: return "cFMT_END";
    case cFMT_STATUS: return "cFMT_STATUS";
    case cFMT_BLOCK: return "cFMT_BLOCK";
    default: return "unknown step";
    }
}

const char* bootCommandName(uint8_t command) {
    switch (command) {
    case cBL_DEVICE_INFO: return "cBL_DEVICE_INFO";
    case cBL_READ_MEMORY: return "cBL_READ_MEMORY";
    case cBL_ERASE:
    case cBL_ERASE_BL: return "cBL_ERASE";
    case cBL_START_APPLICATION:
    case cBL_START_APPLICATION_BL: return "cBL_START_APPLICATION";
    default: return "unknown command";
    }
}

std::string describeFrame(const std::vector<uint8_t>& f) {
    const uint8_t command = f[0] & 0x7F;
    const char* name = frameCommandName(command);
    if (name == nullptr)
        return "command " + std::to_string(command);
    std::string text = name;
    if (command == cFC_MEMORY) {
        text += std::string(" ") + formatStepName(f[1]);
        if (f[1] == cFMT_BLOCK)
            text += " " + std::to_string(makeWord(f[4], f[3]));
    }
    return text;
}

std::string describeLine(const std::vector<uint8_t>& bytes) {
    RecordBuffer r{};
    if (!lineToRecord(std::string(bytes.begin(), bytes.end()), r))
        return "invalid line";
    const uint16_t address = makeWord(r[1], r[2]);
    if (r[3] == cRecordTypeCommand && r[0] == 1)
        return std::string(bootCommandName(r[4])) + " " + hex4(address);
    if (r[3] == cRecordTypeData)
        return "data " + hex4(address);
    return "record type " + std::to_string(r[3]) + " " + hex4(address);
}

} // namespace

const char* modeName(SimMode mode) {
    return mode == SimMode::Application ? "application" : "bootloader";
}

std::string describeRequest(const Request& request) {
    switch (request.kind) {
    case Request::Kind::Wake: return "wake";
    case Request::Kind::Frame: return describeFrame(request.bytes);
    case Request::Kind::Line: return describeLine(request.bytes);
    case Request::Kind::Noise: break;
    }
    return "noise";
}

LoggerModel::LoggerModel(LoggerConfig config, ExpectedImage image)
    : config_(config), image_(std::move(image)),
      mode_(config.startInBootloader ? SimMode::Bootloader : SimMode::Application), appClass_(config.appClass),
      appVersion_(config.appVersion) {}

std::vector<uint8_t> LoggerModel::handle(const Request& request) {
    if (request.kind == Request::Kind::Frame) {
        Frame f{};
        std::copy_n(request.bytes.begin(), f.size(), f.begin());
        return mode_ == SimMode::Application ? handleApplicationFrame(f) : handleBootloaderFrame(f);
    }
    if (request.kind == Request::Kind::Line && mode_ == SimMode::Bootloader)
        return handleLine(std::string(request.bytes.begin(), request.bytes.end()));
    return {}; // wake frames, noise, and record lines sent to the application
}

std::vector<uint8_t> LoggerModel::identifyAnswer(uint16_t cls, uint16_t version) const {
    return answerFrame(cFC_IDENTIFY, {0, high(cls), low(cls), high(version), low(version), 0});
}

std::vector<uint8_t> LoggerModel::handleApplicationFrame(const Frame& f) {
    const uint8_t command = f[0] & 0x7F;
    switch (command) {
    case cFC_IDENTIFY:
        if (booted_)
            updateCompleted_ = true;
        return identifyAnswer(appClass_, appVersion_);
    case cFC_ENTER_BOOTLOADER:
        if (f[1] != cEnterBootloaderKey || f[3] != cGUARD1 || f[4] != cGUARD2)
            return errorFrame(command);
        if (!config_.stayInApplication) {
            mode_ = SimMode::Bootloader;
            swallowIdentify_ = !config_.answerFirstIdentify;
        }
        return {}; // the logger restarts into its bootloader without answering
    case cFC_MEMORY: return handleMemoryFrame(f);
    case cFC_FINAL:
        if (f[1] != cFinalKey || f[3] != cGUARD1 || f[4] != cGUARD2)
            return errorFrame(command);
        finalReceived_ = true;
        return {};
    default: return errorFrame(command);
    }
}

std::vector<uint8_t> LoggerModel::handleMemoryFrame(const Frame& f) {
    switch (f[1]) {
    case cFMT_BEGIN:
    case cFMT_END: return answerFrame(cFC_MEMORY, {f[1], 0, 0, 0, 0, 0});
    case cFMT_BLOCK: {
        const int block = makeWord(f[4], f[3]);
        if (f[5] != cGUARD2 || f[6] != cGUARD1 || block >= cFormatBlockCount)
            return errorFrame(cFC_MEMORY);
        formatBlock_ = block;
        busyPollsLeft_ = config_.busyPolls;
        return answerFrame(cFC_MEMORY, {f[1], 0, f[3], f[4], 0, 0});
    }
    case cFMT_STATUS: {
        bool done = true;
        if (formatBlock_ >= 0) {
            done = formatBlock_ != config_.stuckFormatBlock && busyPollsLeft_ == 0;
            if (busyPollsLeft_ > 0)
                --busyPollsLeft_;
            if (done) {
                formattedBlocks_.push_back(static_cast<uint16_t>(formatBlock_));
                formatBlock_ = -1;
            }
        }
        return answerFrame(cFC_MEMORY, {static_cast<uint8_t>(done ? cBlockDone : 0), 0, 0, 0, 0, 0});
    }
    default: return errorFrame(cFC_MEMORY);
    }
}

std::vector<uint8_t> LoggerModel::handleBootloaderFrame(const Frame& f) {
    const uint8_t command = f[0] & 0x7F;
    if (command != cFC_IDENTIFY)
        return errorFrame(command);
    if (swallowIdentify_) {
        swallowIdentify_ = false; // still starting up
        return {};
    }
    return identifyAnswer(config_.blClass, config_.blVersion);
}

std::vector<uint8_t> LoggerModel::handleLine(const std::string& line) {
    RecordBuffer r{};
    if (!lineToRecord(line, r))
        return {};
    const uint16_t address = makeWord(r[1], r[2]);
    if (r[3] == cRecordTypeCommand && r[0] == 1)
        return handleCommandRecord(r[4], address);
    if (r[3] == cRecordTypeData && r[0] == 64)
        return handleDataRecord(r, address);
    return {};
}

std::vector<uint8_t> LoggerModel::handleCommandRecord(uint8_t command, uint16_t address) {
    const uint8_t eraseCommand = firstGeneration() ? cBL_ERASE_BL : cBL_ERASE;
    const uint8_t startCommand = firstGeneration() ? cBL_START_APPLICATION_BL : cBL_START_APPLICATION;
    if (command == eraseCommand) {
        program_.clear();
        programOrder_.clear();
        recordsSinceErase_ = 0;
        return answerRecord(address, cRecordTypeCommand, {0x00});
    }
    if (command == startCommand) {
        startApplication();
        return {};
    }
    if (firstGeneration())
        return {}; // the first generation knows neither device info nor memory reads
    if (command == cBL_DEVICE_INFO) {
        return answerRecord(address, cRecordTypeCommand,
                            {high(config_.platform), low(config_.platform), high(config_.print), low(config_.print),
                             high(config_.info), low(config_.info)});
    }
    if (command == cBL_READ_MEMORY)
        return answerRecord(address, cRecordTypeCommand, readMemory(address));
    return {};
}

std::vector<uint8_t> LoggerModel::readMemory(uint16_t address) const {
    const bool blockAddressing = config_.blClass == 0xC802;
    const uint32_t infoAddress = blockAddressing ? config_.infoBlockAddress / 64 : config_.infoBlockAddress;
    std::vector<uint8_t> bytes(64, 0xFF); // erased flash
    if (address == infoAddress) {
        bytes[0] = low(config_.infoClass);
        bytes[1] = high(config_.infoClass);
    } else if (const auto it = program_.find(address); it != program_.end()) {
        bytes.assign(it->second.begin(), it->second.end());
    }
    return bytes;
}

std::vector<uint8_t> LoggerModel::handleDataRecord(const RecordBuffer& record, uint16_t address) {
    Block& block = program_[address];
    std::copy_n(record.begin() + 4, block.size(), block.begin());
    programOrder_.push_back(address);
    ++recordsSinceErase_;
    if (recordsSinceErase_ == config_.readbackDiffAt && (config_.readbackDiffAlways || !readbackDiffDone_)) {
        block[0] ^= 0x01; // a cell that did not take the programmed value
        readbackDiffDone_ = true;
    }
    return answerRecord(address, cRecordTypeData, {block.begin(), block.end()});
}

bool LoggerModel::holdsImage() const {
    for (const auto& rec : image_.records) {
        const auto it = program_.find(rec.address);
        if (it == program_.end() || !std::equal(rec.data.begin(), rec.data.end(), it->second.begin()))
            return false;
    }
    // The vector table goes in last, so an interrupted programming never leaves it valid.
    return !image_.vectorTableAddress || (!programOrder_.empty() && programOrder_.back() == *image_.vectorTableAddress);
}

void LoggerModel::startApplication() {
    if (image_.records.empty() || !holdsImage()) {
        ++refusedStarts_;
        return;
    }
    mode_ = SimMode::Application;
    appClass_ = image_.kestClass;
    appVersion_ = image_.version;
    booted_ = true;
    updateCompleted_ = false;
    formatBlock_ = -1;
}
