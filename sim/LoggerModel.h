// The simulated logger: its application and its bootloader as a state machine that turns
// one request into at most one answer. No I/O and no clock of its own (the caller passes the
// time a request arrived), so it is fully deterministic.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/uFlash.h"
#include "sim/ProgramMemory.h"
#include "sim/RequestFramer.h"
#include "sim/SimConfig.h"

namespace lumbra {

// Bricked: the bootloader handed over to an application whose image is incomplete; such a
// logger answers nothing any more.
enum class SimMode { application, bootloader, bricked };

const char* modeName(SimMode mode);
// A short decoded name of a request, e.g. "cFC_MEMORY cFMT_BLOCK 1023" or "data 0x03DF".
std::string describeRequest(const Request& request);

// An answer and the time the logger works before it goes out.
struct Reply {
    std::vector<uint8_t> bytes; // empty when the logger stays silent
    int processingMs = 0;
};

class LoggerModel {
public:
    using Block = ProgramMemory::Block;

    // Without stored memory the logger runs as configured; with it, it powers up as the
    // hardware does (bootDecision).
    LoggerModel(LoggerConfig config, ExpectedImage image, const ProgramMemory* stored = nullptr);

    // The answer to one request that arrived at nowMs (any steadily growing milliseconds).
    Reply handle(const Request& request, double nowMs);
    // The power goes while request is being handled: an erase stops half way (the vector
    // table block goes first), a data record is programmed half; nothing else changes.
    void powerCut(const Request& request);
    // Whether request is the first of phase (a PowerCut phase name).
    bool startsPhase(const Request& request, const std::string& phase) const;
    // The mode the logger powers up in from its memory: the bootloader starts the
    // application once the vector table holds the image's; bricked when the rest of the
    // image is not all there.
    SimMode bootDecision() const;
    // True once after each change of program memory.
    bool takeMemoryChanged();
    const ProgramMemory& memory() const { return memory_; }

    SimMode mode() const { return mode_; }
    // The application started from a newly programmed image has answered an identify.
    bool updateCompleted() const { return updateCompleted_; }
    // Start records that found no complete image (the bootloader stayed).
    int refusedStarts() const { return refusedStarts_; }
    bool finalReceived() const { return finalReceived_; }
    // Program memory by record address field, and the addresses in programming order.
    const std::map<uint16_t, Block>& program() const { return memory_.blocks(); }
    const std::vector<uint16_t>& programOrder() const { return programOrder_; }
    // Format blocks in the order they reported done.
    const std::vector<uint16_t>& formattedBlocks() const { return formattedBlocks_; }

private:
    using Frame = std::array<uint8_t, 8>;

    Reply handleApplicationFrame(const Frame& f, double nowMs);
    Reply handleBootloaderFrame(const Frame& f);
    Reply handleMemoryFrame(const Frame& f, double nowMs);
    Reply handleLine(const std::string& line, double nowMs);
    Reply handleCommandRecord(uint8_t command, uint16_t address, double nowMs);
    Reply handleDataRecord(const RecordBuffer& record, uint16_t address);
    Reply wakeAnswer() const;
    std::vector<uint8_t> identifyAnswer(uint16_t cls, uint16_t version) const;
    std::vector<uint8_t> readMemory(uint16_t address) const;
    void startApplication(double nowMs);
    void runApplication();
    bool holdsImage() const;
    // Whether the image's record is in memory; the altered block counts as there.
    bool holdsRecord(const ExpectedImage::Record& rec) const;
    void alterBlock(uint16_t address);
    bool vectorTableValid() const;
    uint8_t eraseCommand() const;
    uint8_t startCommand() const;
    bool firstGeneration() const { return config_.blClass == 0xC800; }

    LoggerConfig config_;
    ExpectedImage image_;
    SimMode mode_;
    uint16_t appClass_;
    uint16_t appVersion_;
    bool swallowIdentify_ = false;
    bool booted_ = false;
    bool programmed_ = false; // erased or programmed since the application last started
    std::optional<uint16_t> alteredBlock_;
    bool updateCompleted_ = false;
    int refusedStarts_ = 0;
    bool finalReceived_ = false;

    ProgramMemory memory_;
    bool memoryChanged_ = false;
    double bootingUntilMs_ = -1.0; // requests before this time meet a logger still booting
    std::vector<uint16_t> programOrder_;
    int recordsSinceErase_ = 0;
    bool readbackDiffDone_ = false;

    bool formatBegun_ = false;
    int formatBlock_ = -1;
    int busyPollsLeft_ = 0;
    double formatDoneAtMs_ = 0.0;
    std::vector<uint16_t> formattedBlocks_;
};

} // namespace lumbra
