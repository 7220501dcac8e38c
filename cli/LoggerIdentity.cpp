/*
 * Runs the identify worker on one port and turns its notifications into an exit status and the
 * identity found, then compares that identity with an update image. A local queue carries the
 * worker's notifications to a RunSummary, which collects the facts the result is built from. The
 * comparison works on version words, so both sides must pack the major number above the minor.
 */
#include "cli/LoggerIdentity.h"

#include <cstdio>

#include "engine/NotificationQueue.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "engine/uLumbraCommThread.h"
#include "images/uImages.h"
#include "operator/FailureTable.h"
#include "operator/RunSummary.h"
#include "operator/uNotifyHandler.h"

namespace lumbra {

std::string versionWordText(int32_t word) {
    char text[16];
    // 0x0110 gives 1 and 16, so "1.16"; 0x0105 gives "1.05". Both parts are masked to a byte, so
    // the longest text, "255.255", fits the buffer.
    std::snprintf(text, sizeof text, "%d.%.2d", (word >> 8) & 0xFF, word & 0xFF);
    return text;
}

int32_t imageVersionWord(const TBl3FileHeader& h) {
    return (h.kest_verH & 0xFF) << 8 | (h.kest_verL & 0xFF);
}

namespace {

bool isFinal(int32_t code) {
    return code == cNT_DONE || code == cNT_ERROR || code == cNT_COMM_RETRY;
}

int statusOf(int32_t code, int32_t value) {
    if (code == cNT_DONE)
        return 0;
    if (code == cNT_COMM_RETRY)
        return failureExitStatus(cEX_NO_ANSWER);
    // A value that is no known failure code still has to end in a nonzero status, since
    // identifyLogger takes 0 for success.
    return isKnownFailure(value) ? failureExitStatus(value) : cExitFatal;
}

} // namespace

IdentifyResult identifyLogger(const std::string& port) {
    NotificationQueue queue;
    RunSummary summary;
    createCommThread<TLumbraIdentifyThread>(queue.handle(), tCMD0, port);
    Notification n{};
    do {
        n = queue.wait();
        summary.note(n.code, n.value);
    } while (!isFinal(n.code));
    // The worker posts to the queue declared above, so it must have ended before this function
    // returns and destroys that queue.
    TCommThread::waitForAllWorkers();

    IdentifyResult result;
    result.status = statusOf(n.code, n.value);
    if (n.code == cNT_ERROR && n.value == cEX_PORT_NOT_READY)
        result.portError = currentSerialPort().lastError();
    const LoggerFacts& facts = summary.logger();
    // The bootloader's class wins when both are known, and a missing version counts as 0. With
    // neither class the identity stays empty even though the status is 0, so callers must check
    // both.
    if (result.status == 0 && facts.bootloaderClass)
        result.identity = LoggerIdentity{true, static_cast<uint16_t>(*facts.bootloaderClass),
                                         static_cast<uint16_t>(facts.bootloaderVersion.value_or(0))};
    else if (result.status == 0 && facts.applicationClass)
        result.identity = LoggerIdentity{false, static_cast<uint16_t>(*facts.applicationClass),
                                         static_cast<uint16_t>(facts.applicationVersion.value_or(0))};
    return result;
}

const char* comparisonName(Comparison comparison) {
    switch (comparison) {
    case Comparison::older: return "older";
    case Comparison::same: return "same";
    case Comparison::newer: return "newer";
    case Comparison::otherClass: return "otherClass";
    case Comparison::bootloader: return "bootloader";
    }
    return "otherClass";
}

int32_t comparedImageSource(const LoggerIdentity& identity) {
    if (gImageIndex == 0)
        return 0;
    // Built-in images count from 1, because 0 stands for the loaded image file.
    for (int32_t source = 1; source <= embeddedImageCount(); ++source)
        if (getImageHeader(source).kest_class == identity.cls)
            return source;
    // No built-in image has the logger's class, so comparing with this one yields otherClass
    // unless the bootloader runs.
    return 1;
}

Comparison compareWithImage(const LoggerIdentity& identity, const TBl3FileHeader& image) {
    // Decided before class and version, which here describe the bootloader and not an application.
    if (identity.bootloader)
        return Comparison::bootloader;
    if (identity.cls != image.kest_class)
        return Comparison::otherClass;
    const int32_t imageVersion = imageVersionWord(image);
    if (identity.version < imageVersion)
        return Comparison::older;
    return identity.version == imageVersion ? Comparison::same : Comparison::newer;
}

} // namespace lumbra
