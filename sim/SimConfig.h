// Settings of the logger simulator: the simulated logger, the faults it injects and the
// way it serves its pseudo-terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/ProgramMemory.h"

namespace lumbra {

// How long the logger works on a request before it answers (or, for the boots and a
// format block, how long it stays busy). All zero: a logger that takes no time, as tests on
// a virtual clock need; lumbra-sim's command line sets the defaults of a real logger.
struct ProcessingTimes {
    int eraseMs = 0;           // erasing the application before the erase answer
    int programMs = 0;         // programming one 64-byte data record
    int readbackMs = 0;        // reading a block back (a data record's answer, a memory read)
    int bootMs = 0;            // from the start record until the application answers
    int bootloaderEntryMs = 0; // from the bootloader entry until the bootloader answers
    int formatBlockMs = 0;     // a format block reports busy this long after its command
    int jitterMs = 0;          // up to this much more on every answer that takes time
};

// What the logger sends back to a wake frame (the updater throws it away unread).
enum class WakeAnswer { none, garbage, echo };

// What the simulated logger is and how it behaves.
struct LoggerConfig {
    uint16_t appClass = 26151;
    uint16_t appVersion = 0x0110;
    bool startInBootloader = false;
    // The first identify after the bootloader entry goes unanswered unless this is set.
    bool answerFirstIdentify = false;

    uint16_t blClass = 0xC802;
    uint16_t blVersion = 0;
    uint16_t platform = 16;
    uint16_t print = 18;
    uint16_t info = 0x0001;
    // Class word stored (low byte first) at the start of the information block.
    uint16_t infoClass = 26151;
    // Byte address of the information block; taken from the catalogue for the platform.
    uint32_t infoBlockAddress = 0x1800;

    // Status polls that report a format block busy before it reports done.
    int busyPolls = 0;

    // Behaviour faults.
    bool stayInApplication = false;  // bootloader entry is ignored
    int readbackDiffAt = 0;          // K-th data record after an erase reads back wrong; 0 = never
    bool readbackDiffAlways = false; // every erase cycle instead of only the first time
    int stuckFormatBlock = -1;       // this format block stays busy forever; -1 = none
    // One byte of this program memory block (by record address field) is changed at the
    // start; the application still starts with it, as with a flaw it survives.
    std::optional<uint16_t> alteredBlock;

    ProcessingTimes processing;
    WakeAnswer wakeAnswer = WakeAnswer::none;
};

// The phases a power cut can be put at: the first request of each.
constexpr const char* cPowerCutPhases[] = {"enter", "erase",        "first-record", "last-record", "vector",
                                           "start", "format-begin", "format-block", "format-end",  "final"};

// Where the power goes: at the request-th request (frames and record lines, wake frames and
// noise not counted, from 1), or at the first request of a phase. Nothing set: never.
struct PowerCut {
    int request = 0;
    std::string phase; // one of cPowerCutPhases
};

// Faults applied to the answers on the line. Exchanges are the requests the logger
// answers, counted from 1.
struct FaultConfig {
    std::vector<int> dropAt;
    double dropProbability = 0.0;
    std::vector<int> corruptCharAt;
    std::vector<int> corruptCrcAt;
    std::vector<int> shortAt;
    std::vector<int> errorFlagAt; // frame answers only
    int hangupAfter = 0;          // hang up once this many exchanges were answered; 0 = never
    int hangupMidAt = 0;          // hang up in the middle of this exchange's answer; 0 = never
    std::vector<int> delayAt;     // these answers go out delayMs later than they would
    int delayMs = 0;
    uint32_t seed = 1;
};

// The firmware image that the bootloader must hold before it starts the application.
struct ExpectedImage {
    struct Record {
        uint16_t address = 0;
        std::vector<uint8_t> data; // 64 bytes
    };
    std::vector<Record> records;                // the 64-byte data records, in file order
    std::optional<uint16_t> vectorTableAddress; // set when the image has the vector-table record
    uint16_t kestClass = 0;
    uint16_t version = 0; // versionH in the high byte, versionL in the low byte
};

struct SimSettings {
    LoggerConfig logger;
    FaultConfig faults;
    ExpectedImage image;
    bool pace = false;                         // delay answers by their time on a 9600-baud line
    int converterLatencyMs = 0;                // the USB converter's latency timer; 0 = no converter
    bool exitAfterUpdate = false;              // stop serving once the new application answered an identify
    std::string tracePath;                     // JSON lines of every request and answer; empty = none
    std::string statePath;                     // program memory kept here between runs; empty = none
    std::optional<ProgramMemory> storedMemory; // read from statePath at the start, if it was there
    PowerCut powerCut;
};

} // namespace lumbra
