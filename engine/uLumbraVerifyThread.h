// TLumbraVerifyThread: compares the logger's program memory with the image an update would
// write, without changing it. It identifies the logger and enters its bootloader as the
// update does, chooses the image the same way, reads every 64-byte block the image holds
// and compares it, then starts the application again if it found it running. Never erases,
// never programs.
#pragma once
#include <cstdint>
#include <string>

#include "engine/uLumbraCommThread.h"

namespace lumbra {

// How many blocks a verify names by cNT_BLOCK_DIFFERS or cNT_BLOCK_UNREADABLE.
constexpr int32_t cBlocksNamed = 5;

class TLumbraVerifyThread : public TLumbraCommThread {
public:
    using TLumbraCommThread::TLumbraCommThread;

protected:
    void process() override;
    // From here on, every run of this verify starts the application at its end.
    void beforeBootloaderEntry() override { FCmd = tCMD_VERIFY_START; }

private:
    struct Findings {
        int32_t read = 0;
        int32_t differing = 0;
        int32_t unreadable = 0;
    };

    Findings verifyMemory(RunState& run);
    Findings compareImage(const RunState& run);
    // Reads the block at addressField and compares it with gRecord's data bytes.
    bool blockEquals(uint16_t addressField);
    void leaveAsFound(RunState& run);
};

// The class reference of the programs (gCommThreadClass from the start): the verify for the
// verify commands, the update for every other.
TCommThread* createLumbraWorker(int32_t hWindow, TCmd cmd, const std::string& sPort);

} // namespace lumbra
