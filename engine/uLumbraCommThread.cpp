/*
 * Updates the logger's firmware in a fixed sequence of phases. Identify, bootloader entry and
 * memory formatting go out as sendCommand frames; device info, erasing, programming and starting
 * use text record lines. The phases hand their results on in one RunState, while the line and
 * record in work sit in the shared gLine and gRecord, which record exchanges overwrite. A failing
 * phase throws EKest, so no later phase runs and nothing is erased before the image has passed its
 * checks.
 */
#include "engine/uLumbraCommThread.h"

#include "engine/ImageRecords.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"

namespace lumbra {

namespace {

// The module offers the "Read info only" choice: the procedure stops after phase 3 on it.
[[maybe_unused]] const bool infoOnlyOffered = (gInfoOnlyAllowed = true);

constexpr uint8_t cRecordTypeCommand = 5;
constexpr uint8_t cCommandRecordLength = 1; // the command byte
constexpr char cEndOfFileLine[] = ":00000001FF";
constexpr int32_t cFormatBlocks = 1024;
constexpr int cFormatPolls = 20;

bool isLumbraFirmware1(uint16_t cls, uint16_t version) {
    return cls == cClassLumbra && version >= 0x0100 && version <= 0x01FF;
}

// Print and bootloader version must match in every case; only the class and platform tests can be
// switched off. The caller passes idVersion as blVersion, which by then is the version the
// bootloader gave, not the application's.
bool fits(const TBl3FileHeader& h, uint16_t updateClass, uint16_t devPlatform, uint16_t devPrint, uint16_t blVersion) {
    return (!gCheckClass || updateClass == h.kest_class) && (!gCheckPlatform || devPlatform == h.kest_platform) &&
           devPrint == h.kest_print && blVersion == h.kest_bl_ver && isImageGeneration(h.kest_bl);
}

// The sources the image selection chooses among: the loaded file alone, or the built-in ones.
struct Candidates {
    int32_t first;
    int32_t last;
};

// Decides by the current gImageIndex, so chooseImage has to call it before resetting that index to
// -1.
Candidates imageCandidates() {
    if (gImageIndex == cFileImageSource)
        return {cFileImageSource, cFileImageSource};
    return {1, embeddedImageCount()};
}

// Every line converts and none is a 64-byte data record: the image would program nothing.
// A line that does not convert is left to the line check, which names it.
bool holdsNoData(int32_t source) {
    RecordBuffer record{};
    for (int32_t i = 0; i <= getLastLineIndex(source); ++i)
        if (!lineToRecord(getImageLine(source, i), record) || isDataRecord(record))
            return false;
    return true;
}

} // namespace

// Overwrites gRecord and gLine, so anything still needed from them must be copied first. The
// address goes high byte first: 0x1234 gives 12 in gRecord[1] and 34 in gRecord[2].
void TLumbraCommThread::makeCommandRecord(uint8_t command, uint16_t address) {
    gRecord[0] = cCommandRecordLength;
    gRecord[1] = static_cast<uint8_t>(address >> 8);
    gRecord[2] = static_cast<uint8_t>(address & 0xFF);
    gRecord[3] = cRecordTypeCommand;
    gRecord[4] = command;
    recordToLine();
}

bool TLumbraCommThread::isDataBlock() {
    return isDataRecord(gRecord);
}

// The image is chosen only once the bootloader has told the device info, so every candidate
// is looked at before the bootloader entry: an empty or harmful one could be the one chosen.
// A loaded file was refused on loading already; this holds for every way a source is filled.
void TLumbraCommThread::refuseImage() {
    const Candidates candidates = imageCandidates();
    // One refused candidate stops the run, even if another would have fitted. With no built-in
    // images the loop does nothing and chooseImage raises cEX_NO_IMAGE later.
    for (int32_t i = candidates.first; i <= candidates.last; ++i) {
        if (holdsNoData(i))
            throw EKest(cEX_EMPTY_IMAGE);
        if (const auto harm = imageHarm(i))
            throw EKest(cEX_IMAGE_REFUSED, *harm);
    }
}

void TLumbraCommThread::process() {
    RunState run;
    refuseImage();
    enterBootloader(run);
    readDeviceInfo(run);
    chooseImage(run);
    checkImageLines(run);
    programImage(run);
    if (gFormatMemory)
        formatMemory();
}

void TLumbraIdentifyThread::process() {
    RunState run;
    identifyAndPost(run);
}

void TLumbraCommThread::identifyAndPost(RunState& run) {
    identify(run);
    post(cNT_CLASS, run.idClass);
    post(cNT_VERSION, run.idVersion);
}

// idClass and idVersion describe whatever answered last: the application, then the bootloader
// after entry, then the new firmware after startApplication.
void TLumbraCommThread::identify(RunState& run) {
    sendCommand(true, cFC_IDENTIFY);
    run.idClass = makeWord(FRxBuffer[2], FRxBuffer[3]);
    run.idVersion = makeWord(FRxBuffer[4], FRxBuffer[5]);
}

void TLumbraCommThread::enterBootloader(RunState& run) {
    // The first pass may meet the application and send it to its bootloader; the second must find
    // the bootloader. A logger already there returns on the first pass with foundApplication still
    // false.
    for (int pass = 1;; pass = 2) {
        identifyAndPost(run);
        run.bootloader = bootloaderGeneration(run.idClass);
        if (run.bootloader)
            return;
        if (gCheckFirmware && !isLumbraFirmware1(run.idClass, run.idVersion))
            throw EKest(cEX_NO_UPDATE);
        if (pass == 2)
            throw EKest(cEX_NO_UPDATE); // still the application: no bootloader to talk to
        run.foundApplication = true;
        beforeBootloaderEntry();
        sendCommand(false, cFC_ENTER_BOOTLOADER, cEnterBootloaderParameter, 0, cGUARD1, cGUARD2, 0, 0);
        sleepMs(1);
    }
}

void TLumbraCommThread::queryRecord(uint8_t command, uint16_t address, uint8_t answerCount) {
    makeCommandRecord(command, address);
    if (!sendLine(gLine, answerCount, false))
        throw EKest(cEX_INVALID_ANSWER);
    getAnswerLine(gLine);
    if (!lineToRecord())
        throw EKest(cEX_INVALID_ANSWER);
}

void TLumbraCommThread::readDeviceInfo(RunState& run) {
    const BootloaderGeneration& bootloader = *run.bootloader;
    if (!bootloader.hasDeviceInfo) {
        run.devPlatform = 0;
        run.devPrint = 0;
        run.devInfo = 0;
        run.updateClass = bootloader.fixedUpdateClass;
    } else {
        queryRecord(cBL_DEVICE_INFO, 0, 6);
        run.devPlatform = platformFromInfo(makeWord(gRecord[4], gRecord[5]));
        run.devPrint = printFromInfo(makeWord(gRecord[6], gRecord[7]));
        run.devInfo = makeWord(gRecord[8], gRecord[9]);
        // With an unknown platform there is no info block to look up, so updateClass keeps
        // cUnknownCode from RunState.
        if (run.devPlatform != cUnknownCode) {
            TMemRegion block;
            infoBlockLocation(run.devPlatform, block);
            queryRecord(cBL_READ_MEMORY, addressField(bootloader, block.first), 64);
            run.updateClass = classFromInfo(makeWord(gRecord[5], gRecord[4])); // stored low byte first
        }
    }
    post(cNT_PLATFORM, run.devPlatform);
    post(cNT_PRINT, run.devPrint);
    post(cNT_INFO, run.devInfo);
    post(cNT_UPDATE_CLASS, run.updateClass);
}

void TLumbraCommThread::chooseImage(RunState& run) {
    const Candidates candidates = imageCandidates();
    gImageIndex = -1;
    for (int32_t i = candidates.first; i <= candidates.last; ++i) {
        post(cNT_CHECK, i);
        const TBl3FileHeader h = getImageHeader(i);
        if (fits(h, run.updateClass, run.devPlatform, run.devPrint, run.idVersion)) {
            gImageIndex = i;
            run.imageHeader = h;
            break;
        }
    }
    if (gImageIndex == -1)
        throw EKest(cEX_NO_IMAGE);
    if (gInfoOnly)
        throw EKest(cEX_INFO_ONLY);
    run.lastIndex = getLastLineIndex();
    if (run.lastIndex < 1)
        throw EKest(cEX_LAST_LINE);
    gLine = getImageLine(run.lastIndex);
    if (gLine != cEndOfFileLine)
        throw EKest(cEX_LAST_LINE);
}

// Every line must convert before the erase: a broken line found only while programming
// would leave the logger without working firmware.
void TLumbraCommThread::checkImageLines(const RunState& run) {
    for (int32_t i = 0; i < run.lastIndex; ++i) {
        gLine = getImageLine(i);
        if (!lineToRecord()) {
            post(cNT_CONVERT_LINE, i);
            throw EKest(cEX_CONVERSION);
        }
    }
}

// The read-back replaces gLine, so line must not refer to gLine: the text would then be compared
// with itself. The whole text counts, address and checksum included.
void TLumbraCommThread::programLine(const std::string& line, int32_t index) {
    sendLine(line, 64, true);
    getAnswerLine(gLine);
    if (gLine != line) {
        post(cNT_PROGRAM_LINE, index);
        throw EKest(cEX_PROGRAMMING);
    }
}

// Erases, programs the data blocks in image order and holds the vector table back until every
// other block has been read back correctly. A failure before that leaves the logger without a
// vector table from this image.
void TLumbraCommThread::programImage(RunState& run) {
    post(cNT_UPDATE, FCmd);
    makeCommandRecord(run.bootloader->eraseCommand, 0);
    sendLine(gLine, 1, true);
    run.progressMax = gFormatMemory ? 2 * run.lastIndex : run.lastIndex;
    run.vectorLine.clear();
    for (int32_t i = 0; i < run.lastIndex; ++i) {
        gLine = getImageLine(i);
        const std::string line = gLine;
        if (!lineToRecord()) {
            post(cNT_CONVERT_LINE, i);
            throw EKest(cEX_CONVERSION);
        }
        if (isDataBlock()) {
            if (isVectorTable(gRecord)) {
                run.vectorLine = line;
                run.vectorIndex = i;
                post(cNT_VECTOR_TABLE, 0);
                continue;
            }
            programLine(line, i);
        }
        setProgress(i, run.progressMax);
    }
    if (!run.vectorLine.empty()) {
        post(cNT_VECTOR_TABLE, 1);
        programLine(run.vectorLine, run.vectorIndex);
    }
    sleepMs(500);
    startApplication(run);
    // startApplication has renewed idClass, so this compares the class of what now runs with the
    // image's; the version is not compared.
    if (run.idClass != run.imageHeader.kest_class)
        throw EKest(cEX_UPDATE_FAILED);
}

void TLumbraCommThread::startApplication(RunState& run) {
    makeCommandRecord(run.bootloader->startApplicationCommand, 0);
    sendLine(gLine, 0, true);
    // The try begins after the start record was sent: a cancel raised before that keeps
    // cEX_CANCELLED.
    try {
        sleepMs(4000);
        identify(run);
    } catch (const EKest& e) {
        // The firmware runs from here on: a cancel stops only its check.
        if (e.iException == cEX_CANCELLED)
            throw EKest(cEX_CANCELLED_STARTED);
        throw;
    }
    post(cNT_CLASS, run.idClass);
}

// Up to 20 polls with 100 ms after each give a block about 2 seconds plus transfer time.
void TLumbraCommThread::pollBlockDone() {
    for (int poll = 0; poll < cFormatPolls; ++poll) {
        sendCommand(true, cFC_MEMORY, cFMT_STATUS);
        if (FRxBuffer[1] & cFormatDoneBit)
            return;
        sleepMs(100);
    }
    throw EKest(cEX_FORMAT_FAILED);
}

void TLumbraCommThread::formatMemory() {
    post(cNT_FORMAT, 0);
    sendCommand(true, cFC_MEMORY, cFMT_BEGIN);
    sleepMs(10);
    for (int32_t i = 0; i < cFormatBlocks; ++i) {
        // Blocks go from 1023 down to 0, each number sent low byte first: 1023 goes out as FF 03.
        const int32_t block = cFormatBlocks - 1 - i;
        sendCommand(true, cFC_MEMORY, cFMT_BLOCK, 0, static_cast<uint8_t>(block & 0xFF),
                    static_cast<uint8_t>(block >> 8), cGUARD2, cGUARD1);
        // Continues at 1023 of 2046, about the 50 percent where programming stopped, and reaches
        // 2046 of 2046 on the last block, which setProgress limits to 99.
        setProgress(cFormatBlocks - 1 + i, 2 * (cFormatBlocks - 1));
        pollBlockDone();
    }
    sendCommand(true, cFC_MEMORY, cFMT_END);
    sleepMs(10);
    sendCommand(false, cFC_FINAL, cFinalParameter, 0, cGUARD1, cGUARD2, 0, 0);
    sleepMs(2000);
}

} // namespace lumbra
