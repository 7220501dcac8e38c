/*
 * Plays the device's side of the link as a small state machine. answerOn() hooks into the port so
 * that finished writes go through respond(), which sorts them by form: text starting with a colon
 * goes to respondLine(), an 8-byte frame with its top bit set goes to respondFrame(), and the rest
 * gets no answer. Both handlers share inBootloader and started, so a start command sent as a line
 * changes what a later identify frame reports.
 */
#include "tests/support/FakeLogger.h"

#include <utility>

#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"

namespace lumbra {

namespace {

std::array<uint8_t, 6> identity(uint16_t cls, uint16_t version) {
    return {0,
            static_cast<uint8_t>(cls >> 8),
            static_cast<uint8_t>(cls),
            static_cast<uint8_t>(version >> 8),
            static_cast<uint8_t>(version),
            0};
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

std::string recordLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    // The length field is one byte and the data starts behind four header bytes, so data must fit
    // in the rest of the RecordBuffer.
    RecordBuffer record{};
    record[0] = static_cast<uint8_t>(data.size());
    record[1] = static_cast<uint8_t>(address >> 8);
    record[2] = static_cast<uint8_t>(address);
    record[3] = type;
    std::copy(data.begin(), data.end(), record.begin() + 4);
    std::string line;
    recordToLine(record, line);
    return line;
}

std::string dataLine(uint16_t address, uint8_t fill) {
    return recordLine(0, address, std::vector<uint8_t>(64, fill));
}

void FakeLogger::answerOn(ScriptedSerialPort& port) {
    // The hook runs before a write is stored, so a write is taken up at the next call of another
    // kind. Several writes in a row are then handled in order, each result replacing the one
    // before, even with an empty one. Both lambdas keep this object's address, so it must outlive
    // the port's use of them.
    port.onCall([this, &port](PortOp op) {
        if (op == PortOp::write)
            return;
        const std::vector<Bytes> writes = port.writes();
        for (; writesTaken_ < writes.size(); ++writesTaken_)
            pendingAnswer_ = respond(writes[writesTaken_]);
    });
    // Emptying the pending answer gives silence to a second read without a new write. The port
    // calls this with its mutex held, so it must not call back into the port.
    port.setResponder([this](const Bytes&, size_t) { return std::exchange(pendingAnswer_, {}); });
}

Bytes FakeLogger::respond(const Bytes& written) {
    if (!written.empty() && written[0] == ':')
        return respondLine(std::string(written.begin(), written.end()));
    if (written.size() == 8 && (written[0] & 0x80))
        return respondFrame(written);
    return {};
}

Bytes FakeLogger::respondFrame(const Bytes& frame) {
    switch (frame[0] & 0x7F) {
    case cFC_IDENTIFY:
        // started outranks inBootloader, even when a bootloader entry follows the start.
        if (started)
            return answerFrame(0, identity(newClass, appVersion));
        return answerFrame(0, inBootloader ? identity(blClass, blVersion) : identity(appClass, appVersion));
    case cFC_ENTER_BOOTLOADER: inBootloader = !ignoreBootloaderEntry; return {};
    case cFC_MEMORY:
        if (frame[1] == cFMT_BLOCK)
            pollsLeft_ = busyPolls;
        // With busyPolls at 2, a block step is followed by two answers of 0x7F and then 0x80. A
        // negative count is neither 0 nor counted down, so it stays busy.
        if (frame[1] == cFMT_STATUS) {
            const bool done = pollsLeft_ == 0;
            if (pollsLeft_ > 0)
                --pollsLeft_;
            return answerFrame(0, {static_cast<uint8_t>(done ? 0x80 : 0x7F), 0, 0, 0, 0, 0});
        }
        return answerFrame(0);
    default: return {};
    }
}

Bytes FakeLogger::respondLine(const std::string& line) {
    linesReceived.push_back(line);
    RecordBuffer record{};
    if (!lineToRecord(line, record))
        return {};
    if (record[3] == 0)
        return textBytes(readback ? readback(line) : line);
    const uint8_t command = record[4];
    // Silence and overrides are decided before the switch, so a start command caught by either
    // leaves started and inBootloader unchanged.
    if (silentCommands.count(command))
        return {};
    if (const auto answer = answerOverride.find(command); answer != answerOverride.end())
        return textBytes(answer->second);
    switch (command) {
    case cBL_DEVICE_INFO:
        return textBytes(recordLine(5, 0,
                                    {static_cast<uint8_t>(platform >> 8), static_cast<uint8_t>(platform),
                                     static_cast<uint8_t>(print >> 8), static_cast<uint8_t>(print),
                                     static_cast<uint8_t>(info >> 8), static_cast<uint8_t>(info)}));
    case cBL_READ_MEMORY: {
        const uint16_t address = makeWord(record[1], record[2]);
        if (silentReads.count(address))
            return {};
        if (const auto stored = memory.find(address); stored != memory.end())
            return textBytes(recordLine(5, address, stored->second));
        std::vector<uint8_t> block(64, 0xFF);
        block[0] = static_cast<uint8_t>(infoClass);
        block[1] = static_cast<uint8_t>(infoClass >> 8);
        return textBytes(recordLine(5, makeWord(record[1], record[2]), block));
    }
    case cBL_ERASE:
    case cBL_ERASE_BL: return textBytes(recordLine(5, 0, {0}));
    case cBL_START_APPLICATION:
    case cBL_START_APPLICATION_BL:
        started = true;
        inBootloader = false;
        return {};
    default: return {};
    }
}

} // namespace lumbra
