// FakeLogger: the far end of a ScriptedSerialPort for the update procedure. It takes in
// each write and answers identify frames with the class and version of whatever
// runs, bootloader command records, 64-byte data records with their read-back, and the
// format steps of the memory command. Every knob is a plain field a test sets up front.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ScriptedSerialPort.h"

namespace lumbra {

struct FakeLogger {
    uint16_t appClass = 26151;
    uint16_t appVersion = 0x0110;
    bool inBootloader = false;
    bool ignoreBootloaderEntry = false;
    uint16_t blClass = 0xC802;
    uint16_t blVersion = 0;
    uint16_t platform = 16;
    uint16_t print = 18;
    uint16_t info = 1;
    uint16_t infoClass = 26151; // stored low byte first in the information block
    // Class the started application reports.
    uint16_t newClass = 26151;
    // Status polls that report a format block busy before it is done; -1: never done.
    int busyPolls = 0;
    // Read-back of a data line; the line itself when unset.
    std::function<std::string(const std::string& line)> readback;
    // Command records (by command byte) that go unanswered.
    std::set<uint8_t> silentCommands;
    // Program memory by read address field; a read elsewhere gets the information block.
    std::map<uint16_t, std::vector<uint8_t>> memory;
    // Memory reads (by address field) that go unanswered.
    std::set<uint16_t> silentReads;
    // Raw answers to command records (by command byte) instead of the proper ones.
    std::map<uint8_t, std::string> answerOverride;

    bool started = false;
    std::vector<std::string> linesReceived;

    // Takes in one write; the answer the logger sends back (empty: none).
    Bytes respond(const Bytes& written);
    // Puts the logger at the far end of port: it takes in every write (also those no answer
    // is read for) before the port's next operation; a read then gets the answer to the
    // latest one.
    void answerOn(ScriptedSerialPort& port);

private:
    Bytes respondFrame(const Bytes& frame);
    Bytes respondLine(const std::string& line);
    int pollsLeft_ = 0;
    size_t writesTaken_ = 0;
    Bytes pendingAnswer_;
};

// A record line of the given type and data at the address field.
std::string recordLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data);
// A 64-byte data line filled with fill.
std::string dataLine(uint16_t address, uint8_t fill);

} // namespace lumbra
