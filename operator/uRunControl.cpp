#include "operator/uRunControl.h"

#include "base/OutsideText.h"
#include "engine/ImageRecords.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "operator/LatencyTimer.h"
#include "operator/uNotifyHandler.h"
#include "operator/uPortList.h"

namespace lumbra {

bool RunControl::prepareImageSource(const std::string& fileName) {
    ops_.clearReport();
    gImageIndex = -1;
    FPort = ops_.portText();
    if (fileName.empty())
        return false;
    return loadHarmlessImageFile(fileName);
}

void RunControl::beginRun(TCmd cmd) {
    restarts_ = 0;
    restartsStopped_ = false;
    summary_.reset();
    launch(cmd);
    // Once a run, after its first start: a restart does not repeat it.
    if (const auto hint = latencyTimerHint(currentPortSource().latencyTimer(ops_.portText())))
        ops_.addReport(*hint);
}

void RunControl::handle(int32_t code, int32_t value) {
    // The worker has closed everything before its final notification: the port's last
    // error is that of this run's open.
    if (code == cNT_ERROR && value == cEX_PORT_NOT_READY)
        summary_.notePortError(currentSerialPort().lastError());
    summary_.note(code, value);
    WMUser(*this, code, value);
}

void RunControl::startRun(TCmd cmd) {
    if (restartsSpent()) {
        summary_.giveUp();
        endRun();
        return;
    }
    ++restarts_;
    launch(cmd);
}

void RunControl::launch(TCmd cmd) {
    const std::string text = "Start at serial port \"" + shownText(ops_.portText()) + "\"";
    ops_.addReport(text);
    ops_.setStatus(text);
    gInfoOnly = ops_.infoOnlyChecked();
    ops_.setProgressPosition(0);
    ops_.setRunningControls(true);
    gCancel = false;
    holdSessionGuard(cmd);
    FCommThread = gCommThreadClass(hWindow_, cmd, FPort);
}

void RunControl::pauseBeforeRestart(uint32_t ms) {
    if (!restartsSpent())
        ops_.blockingWait(ms);
}

void RunControl::endRun() {
    ops_.setRunningControls(false);
    FCommThread = nullptr;
    releaseSessionGuard();
    ops_.setApplicationTitle(cAppTitle);
}

// Held from a worker's start to its final notification, and across a restart that follows
// at once (cNT_COMM_RETRY); a restart after endRun (failure 44) holds it again.
void RunControl::holdSessionGuard(TCmd cmd) {
    if (!guard_ || guardHeld_)
        return;
    guardUnavailable_ = guard_->hold(sessionGuardReason(isVerifyCommand(cmd), FPort));
    guardHeld_ = true;
}

void RunControl::releaseSessionGuard() {
    if (!guardHeld_)
        return;
    guardHeld_ = false;
    guard_->release();
}

std::optional<Question> updateQuestion(bool formatMemory, int32_t fileMode) {
    if (formatMemory)
        return Question{"This update clears all measurements!", "Do you really continue ?"};
    if (fileMode == 0)
        return Question{"Do you save your measurements ?", "Do you really continue without saving ?"};
    return std::nullopt;
}

std::optional<Question> closeQuestion(bool runActive) {
    if (runActive)
        return Question{"The update is not finished!", "Do you really close the program ?", false};
    return std::nullopt;
}

std::string mainWindowTitle(const std::string& applicationTitle) {
    return applicationTitle == cAppTitle ? applicationTitle : std::string(cAppTitle) + " \u2014 " + applicationTitle;
}

} // namespace lumbra
