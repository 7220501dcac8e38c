// The simulated logger: its application and its bootloader as a state machine that turns
// one request into at most one answer. No I/O and no clock, so it is fully deterministic.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/uFlash.h"
#include "sim/RequestFramer.h"
#include "sim/SimConfig.h"

enum class SimMode { Application, Bootloader };

const char* modeName(SimMode mode);
// A short decoded name of a request, e.g. "cFC_MEMORY cFMT_BLOCK 1023" or "data 0x03DF".
std::string describeRequest(const Request& request);

class LoggerModel {
public:
    using Block = std::array<uint8_t, 64>;

    LoggerModel(LoggerConfig config, ExpectedImage image);

    // The answer to one request; empty when the logger stays silent.
    std::vector<uint8_t> handle(const Request& request);

    SimMode mode() const { return mode_; }
    // The application started from a newly programmed image has answered an identify.
    bool updateCompleted() const { return updateCompleted_; }
    // Start records that found no complete image (the bootloader stayed).
    int refusedStarts() const { return refusedStarts_; }
    bool finalReceived() const { return finalReceived_; }
    // Program memory by record address field, and the addresses in programming order.
    const std::map<uint16_t, Block>& program() const { return program_; }
    const std::vector<uint16_t>& programOrder() const { return programOrder_; }
    // Format blocks in the order they reported done.
    const std::vector<uint16_t>& formattedBlocks() const { return formattedBlocks_; }

private:
    using Frame = std::array<uint8_t, 8>;

    std::vector<uint8_t> handleApplicationFrame(const Frame& f);
    std::vector<uint8_t> handleBootloaderFrame(const Frame& f);
    std::vector<uint8_t> handleMemoryFrame(const Frame& f);
    std::vector<uint8_t> handleLine(const std::string& line);
    std::vector<uint8_t> handleCommandRecord(uint8_t command, uint16_t address);
    std::vector<uint8_t> handleDataRecord(const RecordBuffer& record, uint16_t address);
    std::vector<uint8_t> identifyAnswer(uint16_t cls, uint16_t version) const;
    std::vector<uint8_t> readMemory(uint16_t address) const;
    void startApplication();
    bool holdsImage() const;
    bool firstGeneration() const { return config_.blClass == 0xC800; }

    LoggerConfig config_;
    ExpectedImage image_;
    SimMode mode_;
    uint16_t appClass_;
    uint16_t appVersion_;
    bool swallowIdentify_ = false;
    bool booted_ = false;
    bool updateCompleted_ = false;
    int refusedStarts_ = 0;
    bool finalReceived_ = false;

    std::map<uint16_t, Block> program_;
    std::vector<uint16_t> programOrder_;
    int recordsSinceErase_ = 0;
    bool readbackDiffDone_ = false;

    int formatBlock_ = -1;
    int busyPollsLeft_ = 0;
    std::vector<uint16_t> formattedBlocks_;
};
