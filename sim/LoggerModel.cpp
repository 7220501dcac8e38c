/*
 * Plays the device's side of the link. A request enters through handle, which filters by mode and
 * boot time, then passes frames to the handler of the running program and record lines to the
 * bootloader's. Erase and data records change memory_, and a start record has bootDecision compare
 * that memory with the image to pick the next mode. Waiting times are deadlines in the caller's
 * milliseconds, so nowMs must not run backwards. powerCut takes the place of handle for a request
 * cut short, and startsPhase must be asked before handle, as it reads the state the request meets.
 */
#include "sim/LoggerModel.h"

#include <algorithm>
#include <cstdio>

#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"

namespace lumbra {

namespace {

constexpr uint8_t cErrorFlag = 0x20;
constexpr uint8_t cBlockDone = 0x80;
constexpr uint8_t cEnterBootloaderKey = 0x81;
constexpr uint8_t cFinalKey = 2;
constexpr uint8_t cRecordTypeData = 0;
constexpr uint8_t cRecordTypeCommand = 5;
constexpr int cFormatBlockCount = 1024;
constexpr uint16_t cVectorTableBlock = 0x03DF;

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

// The record layout is length, address high byte, address low byte, type, then the data from index
// 4; the parsing code below relies on the same positions.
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
    // The mask limits the text to six characters and its terminator, which fits the 8-byte buffer.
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
    // The two command codes for an erase, like those for a start, share one name, so a description
    // reads the same for both bootloader generations.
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
        // The block number travels low byte first, unlike a record address: block 1023 has f[3] =
        // 0xFF and f[4] = 0x03.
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
    switch (mode) {
    case SimMode::application: return "application";
    case SimMode::bootloader: return "bootloader";
    case SimMode::bricked: break;
    }
    return "bricked";
}

std::string describeRequest(const Request& request) {
    switch (request.kind) {
    case Request::Kind::wake: return "wake";
    case Request::Kind::frame: return describeFrame(request.bytes);
    case Request::Kind::line: return describeLine(request.bytes);
    case Request::Kind::noise: break;
    }
    return "noise";
}

// The configured mode, class and version hold only without stored memory. With it, bootDecision
// picks the mode, and an application that runs takes its class and version from the image. The
// altered block is set before that decision, and since holdsRecord accepts it, it does not keep
// the application from starting.
LoggerModel::LoggerModel(LoggerConfig config, ExpectedImage image, const ProgramMemory* stored)
    : config_(config), image_(std::move(image)),
      mode_(config.startInBootloader ? SimMode::bootloader : SimMode::application), appClass_(config.appClass),
      appVersion_(config.appVersion) {
    if (stored != nullptr)
        memory_ = *stored;
    if (config.alteredBlock)
        alterBlock(*config.alteredBlock);
    if (stored == nullptr)
        return;
    mode_ = bootDecision();
    if (mode_ == SimMode::application)
        runApplication();
}

Reply LoggerModel::handle(const Request& request, double nowMs) {
    if (mode_ == SimMode::bricked)
        return {};
    // A starting program loses whatever arrives. Take an entry at 1000 ms that lasts 300 ms: a
    // request at 1200 is lost and clears the flag, so an identify at 1350 is answered. With no
    // request in between, the identify at 1350 is itself the one swallowed, in
    // handleBootloaderFrame.
    if (nowMs < bootingUntilMs_) {
        swallowIdentify_ = false; // the request that met the starting program was that one
        return {};
    }
    if (request.kind == Request::Kind::frame) {
        Frame f{};
        // Copies exactly eight bytes, so a request of kind frame must hold at least that many.
        std::copy_n(request.bytes.begin(), f.size(), f.begin());
        return mode_ == SimMode::application ? handleApplicationFrame(f, nowMs) : handleBootloaderFrame(f);
    }
    if (request.kind == Request::Kind::line && mode_ == SimMode::bootloader)
        return handleLine(std::string(request.bytes.begin(), request.bytes.end()), nowMs);
    if (request.kind == Request::Kind::wake)
        return wakeAnswer();
    return {}; // noise, and record lines sent to the application
}

Reply LoggerModel::wakeAnswer() const {
    switch (config_.wakeAnswer) {
    case WakeAnswer::none: break;
    case WakeAnswer::echo: return {std::vector<uint8_t>(8, 0)};
    // Something that starts like an answer frame and a record line, then breaks off.
    case WakeAnswer::garbage: return {{0x81, 0x00, 0x65, 0x3A, 0x31, 0x0D, 0x0A, 0xFF, 0x8A}};
    }
    return {};
}

bool LoggerModel::takeMemoryChanged() {
    // Reading clears the flag, so several changes between two calls are reported as one.
    const bool changed = memoryChanged_;
    memoryChanged_ = false;
    return changed;
}

std::vector<uint8_t> LoggerModel::identifyAnswer(uint16_t cls, uint16_t version) const {
    // Class and version go high byte first, which puts the class in frame bytes 2-3 and the
    // version in bytes 4-5.
    return answerFrame(cFC_IDENTIFY, {0, high(cls), low(cls), high(version), low(version), 0});
}

Reply LoggerModel::handleApplicationFrame(const Frame& f, double nowMs) {
    const uint8_t command = f[0] & 0x7F;
    switch (command) {
    case cFC_IDENTIFY:
        // booted_ is set only by a start that followed an erase or a programmed record, so an
        // identify to an application that was running all along completes nothing.
        if (booted_)
            updateCompleted_ = true;
        return {identifyAnswer(appClass_, appVersion_)};
    case cFC_ENTER_BOOTLOADER:
        if (f[1] != cEnterBootloaderKey || f[3] != cGUARD1 || f[4] != cGUARD2)
            return {errorFrame(command)};
        // With stayInApplication the request is still met with silence, so the host can tell only
        // from a later identify that the mode did not change.
        if (!config_.stayInApplication) {
            mode_ = SimMode::bootloader;
            swallowIdentify_ = !config_.answerFirstIdentify;
            bootingUntilMs_ = nowMs + config_.processing.bootloaderEntryMs;
        }
        return {}; // the logger restarts into its bootloader without answering
    case cFC_MEMORY: return handleMemoryFrame(f, nowMs);
    case cFC_FINAL:
        if (f[1] != cFinalKey || f[3] != cGUARD1 || f[4] != cGUARD2)
            return {errorFrame(command)};
        finalReceived_ = true;
        return {};
    default: return {errorFrame(command)};
    }
}

// Begin opens a format, blocks and status polls need an open format, end closes it once
// the last block is done; anything out of that order gets the error flag.
Reply LoggerModel::handleMemoryFrame(const Frame& f, double nowMs) {
    const bool blockBusy = formatBlock_ >= 0;
    switch (f[1]) {
    case cFMT_BEGIN: formatBegun_ = true; return {answerFrame(cFC_MEMORY, {f[1], 0, 0, 0, 0, 0})};
    case cFMT_END:
        if (!formatBegun_ || blockBusy)
            return {errorFrame(cFC_MEMORY)};
        formatBegun_ = false;
        return {answerFrame(cFC_MEMORY, {f[1], 0, 0, 0, 0, 0})};
    case cFMT_BLOCK: {
        // Valid blocks are 0 to 1023. The guard bytes sit in f[5] and f[6] with cGUARD2 first, the
        // reverse of their order in the enter and final commands.
        const int block = makeWord(f[4], f[3]);
        if (!formatBegun_ || f[5] != cGUARD2 || f[6] != cGUARD1 || block >= cFormatBlockCount)
            return {errorFrame(cFC_MEMORY)};
        formatBlock_ = block;
        busyPollsLeft_ = config_.busyPolls;
        formatDoneAtMs_ = nowMs + config_.processing.formatBlockMs;
        // The answer repeats the block number in the byte order it came in, so the host can match
        // it to its request.
        return {answerFrame(cFC_MEMORY, {f[1], 0, f[3], f[4], 0, 0})};
    }
    case cFMT_STATUS: {
        if (!formatBegun_)
            return {errorFrame(cFC_MEMORY)};
        // A poll while no block is in work reports done at once.
        bool done = true;
        if (blockBusy) {
            // A block is done only when its polls are used up and its time is over. With busyPolls
            // 2, the first two polls answer 0 and the third answers 0x80, provided formatBlockMs
            // has passed by then. The stuck block stays busy however often it is polled.
            done = formatBlock_ != config_.stuckFormatBlock && busyPollsLeft_ == 0 && nowMs >= formatDoneAtMs_;
            if (busyPollsLeft_ > 0)
                --busyPollsLeft_;
            if (done) {
                formattedBlocks_.push_back(static_cast<uint16_t>(formatBlock_));
                // -1 marks that no block is in work, which lets cFMT_END through again.
                formatBlock_ = -1;
            }
        }
        return {answerFrame(cFC_MEMORY, {static_cast<uint8_t>(done ? cBlockDone : 0), 0, 0, 0, 0, 0})};
    }
    default: return {errorFrame(cFC_MEMORY)};
    }
}

Reply LoggerModel::handleBootloaderFrame(const Frame& f) {
    const uint8_t command = f[0] & 0x7F;
    if (command != cFC_IDENTIFY)
        return {errorFrame(command)};
    if (swallowIdentify_) {
        swallowIdentify_ = false; // still starting up
        return {};
    }
    return {identifyAnswer(config_.blClass, config_.blVersion)};
}

Reply LoggerModel::handleLine(const std::string& line, double nowMs) {
    RecordBuffer r{};
    // A malformed line gets silence, not an error answer, so the host finds out by its own
    // timeout.
    if (!lineToRecord(line, r))
        return {};
    const uint16_t address = makeWord(r[1], r[2]);
    if (r[3] == cRecordTypeCommand && r[0] == 1)
        return handleCommandRecord(r[4], address, nowMs);
    if (r[3] == cRecordTypeData && r[0] == 64)
        return handleDataRecord(r, address);
    return {};
}

// The code of the other generation is not recognised as an erase: it falls through
// handleCommandRecord and gets no answer.
uint8_t LoggerModel::eraseCommand() const {
    return firstGeneration() ? cBL_ERASE_BL : cBL_ERASE;
}

uint8_t LoggerModel::startCommand() const {
    return firstGeneration() ? cBL_START_APPLICATION_BL : cBL_START_APPLICATION;
}

Reply LoggerModel::handleCommandRecord(uint8_t command, uint16_t address, double nowMs) {
    if (command == eraseCommand()) {
        memory_.erase(cVectorTableBlock);
        memoryChanged_ = true;
        programmed_ = true;
        // After an erase the altered block is no longer excused, so holdsRecord compares its real
        // contents again.
        alteredBlock_.reset();
        programOrder_.clear();
        // Only the count restarts here; readbackDiffDone_ stays set. Without readbackDiffAlways
        // the wrong cell therefore shows up in one programming pass and not in the next.
        recordsSinceErase_ = 0;
        return {answerRecord(address, cRecordTypeCommand, {0x00}), config_.processing.eraseMs};
    }
    if (command == startCommand()) {
        // No answer goes out whether the start succeeds or is refused; the host learns the result
        // from the next identify.
        startApplication(nowMs);
        return {};
    }
    if (firstGeneration())
        return {}; // the first generation knows neither device info nor memory reads
    if (command == cBL_DEVICE_INFO) {
        return {answerRecord(address, cRecordTypeCommand,
                             {high(config_.platform), low(config_.platform), high(config_.print), low(config_.print),
                              high(config_.info), low(config_.info)})};
    }
    if (command == cBL_READ_MEMORY)
        return {answerRecord(address, cRecordTypeCommand, readMemory(address)), config_.processing.readbackMs};
    return {};
}

std::vector<uint8_t> LoggerModel::readMemory(uint16_t address) const {
    const bool blockAddressing = config_.blClass == 0xC802;
    // With block addressing the record's address field counts 64-byte blocks, so an info block at
    // 0x1000 is asked for as 0x40.
    const uint32_t infoAddress = blockAddressing ? config_.infoBlockAddress / 64 : config_.infoBlockAddress;
    if (address == infoAddress) {
        std::vector<uint8_t> bytes(64, 0xFF);
        // The class is stored low byte first here, the reverse of the identify answer; the rest of
        // the block reads 0xFF.
        bytes[0] = low(config_.infoClass);
        bytes[1] = high(config_.infoClass);
        return bytes;
    }
    const Block block = memory_.read(address);
    return {block.begin(), block.end()};
}

Reply LoggerModel::handleDataRecord(const RecordBuffer& record, uint16_t address) {
    Block data{};
    std::copy_n(record.begin() + 4, data.size(), data.begin());
    ++recordsSinceErase_;
    // The count was raised just above, so readbackDiffAt 1 means the first record after an erase.
    if (recordsSinceErase_ == config_.readbackDiffAt && (config_.readbackDiffAlways || !readbackDiffDone_)) {
        data[0] ^= 0x01; // a cell that did not take the programmed value
        readbackDiffDone_ = true;
    }
    memory_.program(address, data.data(), data.size());
    memoryChanged_ = true;
    programmed_ = true;
    programOrder_.push_back(address);
    // The answer carries what memory holds, not what was sent. That is how the host gets to see a
    // cell with a wrong value, and why the readback time is added to the programming time.
    const Block stored = memory_.read(address);
    return {answerRecord(address, cRecordTypeData, {stored.begin(), stored.end()}),
            config_.processing.programMs + config_.processing.readbackMs};
}

void LoggerModel::powerCut(const Request& request) {
    RecordBuffer r{};
    if (mode_ != SimMode::bootloader || request.kind != Request::Kind::line ||
        !lineToRecord(std::string(request.bytes.begin(), request.bytes.end()), r))
        return;
    if (r[3] == cRecordTypeCommand && r[0] == 1 && r[4] == eraseCommand()) {
        // With 10 blocks stored the erase is limited to 6; the added 1 keeps the limit above zero
        // even when only one block or none is stored.
        memory_.erase(cVectorTableBlock, 1 + memory_.blocks().size() / 2);
        memoryChanged_ = true;
    } else if (r[3] == cRecordTypeData && r[0] == 64) {
        // The first 32 of the 64 data bytes are programmed. The record is not added to
        // programOrder_, since it was never completed.
        memory_.program(makeWord(r[1], r[2]), r.data() + 4, 32);
        memoryChanged_ = true;
    }
}

bool LoggerModel::startsPhase(const Request& request, const std::string& phase) const {
    RecordBuffer r{};
    const bool line =
        request.kind == Request::Kind::line && lineToRecord(std::string(request.bytes.begin(), request.bytes.end()), r);
    const bool command = line && r[3] == cRecordTypeCommand && r[0] == 1;
    const bool data = line && r[3] == cRecordTypeData && r[0] == 64;
    const uint16_t address = line ? makeWord(r[1], r[2]) : 0;
    const bool frame = request.kind == Request::Kind::frame;
    // Frame fields are read only for frames and are 0 otherwise, so each frame phase below tests
    // the kind first and does not rely on the 0.
    const uint8_t f0 = frame ? request.bytes[0] & 0x7F : 0;
    const uint8_t f1 = frame ? request.bytes[1] : 0;
    if (phase == "enter")
        return frame && f0 == cFC_ENTER_BOOTLOADER;
    if (phase == "erase")
        return command && r[4] == eraseCommand();
    // programOrder_ is emptied by an erase and filled by handleDataRecord, so this holds for the
    // first record of each pass, as long as it is asked before that record is handled. The vector
    // table record has a phase of its own.
    if (phase == "first-record")
        return data && programOrder_.empty() && address != cVectorTableBlock;
    if (phase == "last-record") {
        // Walks back from the end past the vector table record. For an image ending in 0x0010,
        // 0x0011, 0x03DF the last record is 0x0011.
        for (auto it = image_.records.rbegin(); it != image_.records.rend(); ++it) {
            if (it->address != cVectorTableBlock)
                return data && address == it->address;
        }
        return false;
    }
    if (phase == "vector")
        return data && address == cVectorTableBlock;
    if (phase == "start")
        return command && r[4] == startCommand();
    if (phase == "format-begin")
        return frame && f0 == cFC_MEMORY && f1 == cFMT_BEGIN;
    if (phase == "format-block")
        return frame && f0 == cFC_MEMORY && f1 == cFMT_BLOCK;
    if (phase == "format-end")
        return frame && f0 == cFC_MEMORY && f1 == cFMT_END;
    // An unknown phase name ends here and gives false.
    return phase == "final" && frame && f0 == cFC_FINAL;
}

bool LoggerModel::holdsRecord(const ExpectedImage::Record& rec) const {
    // An empty optional equals no address, so without an altered block each record is compared
    // byte by byte.
    if (rec.address == alteredBlock_)
        return true;
    const Block block = memory_.read(rec.address);
    return std::equal(rec.data.begin(), rec.data.end(), block.begin());
}

bool LoggerModel::holdsImage() const {
    // This is true for an image without records, so vectorTableValid rejects such an image before
    // asking.
    return std::all_of(image_.records.begin(), image_.records.end(),
                       [&](const ExpectedImage::Record& rec) { return holdsRecord(rec); });
}

void LoggerModel::alterBlock(uint16_t address) {
    Block block = memory_.read(address);
    block[0] ^= 0x01; // a flash cell reads the wrong value
    memory_.store(address, block);
    alteredBlock_ = address;
}

// The bootloader hands over once the vector table block holds the image's vector table;
// an image without one must be all there.
bool LoggerModel::vectorTableValid() const {
    // With nothing to compare against, the bootloader stays in charge.
    if (image_.records.empty())
        return false;
    if (!image_.vectorTableAddress)
        return holdsImage();
    for (const auto& rec : image_.records) {
        if (rec.address == *image_.vectorTableAddress)
            return holdsRecord(rec);
    }
    return false;
}

SimMode LoggerModel::bootDecision() const {
    // The vector table is checked first because it alone decides whether the bootloader lets go.
    // If its block is erased, the logger stays in the bootloader and can be programmed again; if
    // it is there but another record is missing, the logger ends up bricked. An interrupted update
    // thus stays recoverable only while the vector table is still to be written.
    if (!vectorTableValid())
        return SimMode::bootloader;
    return holdsImage() ? SimMode::application : SimMode::bricked;
}

void LoggerModel::runApplication() {
    appClass_ = image_.kestClass;
    appVersion_ = image_.version;
    // An open format does not survive a restart, so the host has to begin again; the list of
    // blocks already formatted is kept.
    formatBegun_ = false;
    formatBlock_ = -1;
}

void LoggerModel::startApplication(double nowMs) {
    const SimMode next = bootDecision();
    if (next == SimMode::bootloader) {
        // A refused start changes nothing else: the mode stays bootloader and the host can go on
        // programming and send the start again.
        ++refusedStarts_;
        return;
    }
    mode_ = next;
    if (next == SimMode::bricked)
        return;
    runApplication();
    // booted_ must take programmed_ before that is cleared. After an erase and new records it
    // becomes true and the next answered identify completes the update; a second start without
    // programming makes it false.
    booted_ = programmed_; // a start without programming (a verify) completes no update
    programmed_ = false;
    updateCompleted_ = false;
    // Requests before this time are dropped in handle, so the identify that completes the update
    // has to come after bootMs.
    bootingUntilMs_ = nowMs + config_.processing.bootMs;
}

} // namespace lumbra
