/*
 * Checks the logger's program memory against an image, following the update's phases up to the
 * erase and then reading blocks instead. Findings are raised as errors only once leaveAsFound has
 * run, so differing blocks do not keep the application from being started again. gRecord and gLine
 * serve both the image lines and the read commands, so each image line is loaded afresh and its
 * data copied before a read.
 */
#include "engine/uLumbraVerifyThread.h"

#include <algorithm>
#include <array>

#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "images/uImages.h"
#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"

namespace lumbra {

namespace {

constexpr uint32_t cBlockSize = 64;

using BlockData = std::array<uint8_t, cBlockSize>;

BlockData recordData() {
    BlockData data{};
    std::copy_n(gRecord.begin() + 4, data.size(), data.begin());
    return data;
}

// Failures after which nothing more can go over the link.
bool endsTheLink(int32_t failure) {
    return failure == cEX_PORT_IO || failure == cEX_CANCELLED || failure == cEX_CANCELLED_STARTED ||
           failure == cEX_NO_ANSWER;
}

} // namespace

void TLumbraVerifyThread::process() {
    RunState run;
    refuseImage();
    enterBootloader(run);
    Findings found;
    try {
        found = verifyMemory(run);
    } catch (const EKest& e) {
        // The image or the logger did not allow a verify: still leave the logger as found.
        if (!endsTheLink(e.iException)) {
            // cEX_INFO_ONLY and cEX_NO_IMAGE also come through here, so such runs still start the
            // application again when FCmd asks for it.
            try {
                leaveAsFound(run);
            } catch (const EKest&) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    leaveAsFound(run);
    // Differing blocks outrank unreadable ones: a run with both ends as cEX_MEMORY_DIFFERS.
    if (found.differing > 0)
        throw EKest(cEX_MEMORY_DIFFERS);
    if (found.unreadable > 0)
        throw EKest(cEX_PARTLY_VERIFIED);
}

TLumbraVerifyThread::Findings TLumbraVerifyThread::verifyMemory(RunState& run) {
    if (!run.bootloader->readsMemory())
        throw EKest(cEX_CANNOT_VERIFY); // this generation cannot read its memory
    readDeviceInfo(run);
    chooseImage(run);
    checkImageLines(run);
    post(cNT_VERIFY, FCmd);
    return compareImage(run);
}

TLumbraVerifyThread::Findings TLumbraVerifyThread::compareImage(const RunState& run) {
    int32_t blocks = 0;
    // Counts the blocks first to give setProgress its maximum; with none, the second loop never
    // reaches that call.
    for (int32_t i = 0; i < run.lastIndex; ++i) {
        gLine = getImageLine(i);
        blocks += lineToRecord() && isDataBlock() ? 1 : 0;
    }
    Findings found;
    int32_t done = 0;
    for (int32_t i = 0; i < run.lastIndex; ++i) {
        gLine = getImageLine(i);
        if (!lineToRecord() || !isDataBlock())
            continue;
        const uint32_t address = imageBlockAddress(makeWord(gRecord[1], gRecord[2]), run.imageHeader.kest_bl);
        if (const auto field = readAddressField(address, run.idClass); !field) {
            // The counter rises for each such block but only the first five are named: 8
            // unreadable blocks give five posts and a total of 8.
            if (found.unreadable++ < cBlocksNamed)
                post(cNT_BLOCK_UNREADABLE, static_cast<int32_t>(address));
        } else {
            ++found.read;
            if (!blockEquals(*field) && found.differing++ < cBlocksNamed)
                post(cNT_BLOCK_DIFFERS, static_cast<int32_t>(address));
        }
        setProgress(++done, blocks);
    }
    post(cNT_BLOCKS_READ, found.read);
    if (found.differing > 0)
        post(cNT_BLOCKS_DIFFER, found.differing);
    if (found.unreadable > 0)
        post(cNT_BLOCKS_UNREADABLE, found.unreadable);
    return found;
}

bool TLumbraVerifyThread::blockEquals(uint16_t addressField) {
    // The copy must come first, since makeCommandRecord and the parsed answer both overwrite
    // gRecord.
    const BlockData expected = recordData();
    makeCommandRecord(cBL_READ_MEMORY, addressField);
    sendLine(gLine, static_cast<uint8_t>(cBlockSize), true);
    getAnswerLine(gLine);
    if (!lineToRecord())
        throw EKest(cEX_INVALID_ANSWER);
    return recordData() == expected;
}

void TLumbraVerifyThread::leaveAsFound(RunState& run) {
    // FCmd is tCMD_VERIFY_START by the caller's choice or because beforeBootloaderEntry set it;
    // otherwise the logger was found in its bootloader and stays there.
    if (FCmd != tCMD_VERIFY_START)
        return;
    post(cNT_RESTART_APPLICATION, 0);
    startApplication(run);
}

TCommThread* createLumbraWorker(int32_t hWindow, TCmd cmd, const std::string& sPort) {
    if (isVerifyCommand(cmd))
        return createCommThread<TLumbraVerifyThread>(hWindow, cmd, sPort);
    return createCommThread<TLumbraCommThread>(hWindow, cmd, sPort);
}

CommThreadClass gCommThreadClass = createLumbraWorker;

} // namespace lumbra
