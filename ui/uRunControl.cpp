/*
 * Carries one run from the choice of image and port to the return to idle, reaching the window
 * only through ops_. Call prepareImageSource before startRun, because the worker gets the port
 * stored there. FCommThread then marks the run until endRun clears it.
 */
#include "ui/uRunControl.h"

#include "images/uImages.h"
#include "ui/uRunFlags.h"

bool TRunControl::prepareImageSource(const std::string& fileName) {
    ops_.clearReport();
    gImageIndex = -1;
    FPort = ops_.portText();
    if (fileName.empty())
        return false;
    return loadImageFile(fileName);
}

void TRunControl::startRun(TCmd cmd) {
    const std::string text = "Start at serial port \"" + ops_.portText() + "\"";
    ops_.addReport(text);
    ops_.setStatus(text);
    gInfoOnly = ops_.infoOnlyChecked();
    ops_.setProgressPosition(0);
    ops_.setRunningControls(true);
    // Cleared before the worker is created, or a cancel left from the last run would stop the new
    // one.
    gCancel = false;
    FCommThread = gCommThreadClass(hWindow_, cmd, FPort);
}

void TRunControl::endRun() {
    ops_.setRunningControls(false);
    FCommThread = nullptr;
    ops_.setApplicationTitle(cAppTitle);
}

std::optional<TQuestion> updateQuestion(bool formatMemory, int32_t fileMode) {
    // The erase warning goes first: with formatMemory set and fileMode 0, the question about
    // saving is not asked.
    if (formatMemory)
        return TQuestion{"This update clears all measurements!", "Do you really continue ?"};
    if (fileMode == 0)
        return TQuestion{"Do you save your measurements ?", "Do you really continue without saving ?"};
    return std::nullopt;
}

std::optional<TQuestion> closeQuestion(bool runActive) {
    if (runActive)
        return TQuestion{"The update is not finished!", "Do you really close the program ?"};
    return std::nullopt;
}
