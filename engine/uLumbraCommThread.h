// TLumbraCommThread: the update procedure of the Lumbra logger. It refuses an image without
// data, or one that would harm the logger, before it talks to the logger, identifies the
// logger, brings it into its bootloader, reads its device info, chooses an image, erases and programs it record by
// record with read-back, starts the new firmware and, when asked to, formats the measurement memory.
#pragma once
#include <cstdint>
#include <string>

#include "engine/BootloaderGenerations.h"
#include "engine/uCommThread.h"
#include "images/uFWVersions.h"

namespace lumbra {

class TLumbraCommThread : public TCommThread {
public:
    using TCommThread::TCommThread;

protected:
    void process() override;

    // What the phases find out and hand on; lives for one call of process.
    struct RunState {
        bool foundApplication = false;                    // the first identify met the application
        const BootloaderGeneration* bootloader = nullptr; // set once the bootloader answered
        uint16_t idClass = 0;
        uint16_t idVersion = 0;
        uint16_t devPlatform = 0;
        uint16_t devPrint = 0;
        uint16_t devInfo = 0;
        uint16_t updateClass = cUnknownCode;
        TBl3FileHeader imageHeader;
        int32_t lastIndex = 0;
        int32_t progressMax = 0;
        std::string vectorLine;
        int32_t vectorIndex = 0;
    };

    // Sends the identify frame and takes class and version from its answer.
    void identify(RunState& run);
    // identify, then posts cNT_CLASS and cNT_VERSION.
    void identifyAndPost(RunState& run);

    // The phases that the update and the verify share.
    void enterBootloader(RunState& run);
    void readDeviceInfo(RunState& run);
    void chooseImage(RunState& run);
    void checkImageLines(const RunState& run);
    // Raises cEX_EMPTY_IMAGE for an image that holds no 64-byte data record and
    // cEX_IMAGE_REFUSED for one that would harm the logger (imageHarm), before anything goes
    // to the logger but the wake frames.
    static void refuseImage();
    // Start record, the wait for the application, identify (cNT_CLASS). A cancel once the
    // record went out raises cEX_CANCELLED_STARTED.
    void startApplication(RunState& run);
    // Called once the logger was found running its application, before the bootloader
    // entry goes out.
    virtual void beforeBootloaderEntry() {}

    // Puts a bootloader command record into gRecord and gLine.
    static void makeCommandRecord(uint8_t command, uint16_t address);
    // Whether gRecord holds a 64-byte data record (the records an image programs).
    static bool isDataBlock();

private:
    void programImage(RunState& run);
    void formatMemory();

    // Sends a bootloader command record and parses its answer of answerCount data bytes
    // into gRecord; no valid answer raises cEX_INVALID_ANSWER.
    void queryRecord(uint8_t command, uint16_t address, uint8_t answerCount);
    // Sends an image line and compares the read-back with it (cEX_PROGRAMMING).
    void programLine(const std::string& line, int32_t index);
    void pollBlockDone();
};

// A read-only look at the logger: wakes it and identifies it (cNT_CLASS, cNT_VERSION), then
// ends with cNT_DONE. It never sends the bootloader entry, so the logger keeps running what
// it ran.
class TLumbraIdentifyThread : public TLumbraCommThread {
public:
    using TLumbraCommThread::TLumbraCommThread;

protected:
    void process() override;
};

} // namespace lumbra
