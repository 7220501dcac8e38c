// The main window's operations as the notification handler and the run control see
// them. The Qt window and the command-line updater each implement this interface.
#pragma once
#include <cstdint>
#include <string>

#include "engine/uCommThread.h"

class MainWindowOps {
public:
    virtual ~MainWindowOps() = default;

    virtual void addReport(const std::string& text) = 0;  // one time-stamped report line
    virtual void setStatus(const std::string& text) = 0;  // status text and its hint
    virtual void showNotice(const std::string& text) = 0; // modal notice (window) / stderr (cli)
    virtual void startRun(TCmd cmd) = 0;
    virtual void endRun() = 0;
    virtual void setProgressPosition(int percent) = 0;
    virtual int progressPosition() const = 0;
    virtual void setApplicationTitle(const std::string& title) = 0;
    virtual void alertSound() = 0;
    // Waits ms milliseconds on the receiving thread, handling nothing meanwhile.
    virtual void blockingWait(uint32_t ms) = 0;
    // The port box's current text.
    virtual std::string portText() const = 0;
};
