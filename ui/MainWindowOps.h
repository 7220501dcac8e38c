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
    // Starts a run (the window hands this to its TRunControl, see ui/uRunControl.h).
    virtual void startRun(TCmd cmd) = 0;
    // Ends a run (the window hands this to its TRunControl).
    virtual void endRun() = 0;
    virtual void setProgressPosition(int percent) = 0;
    virtual int progressPosition() const = 0;
    virtual void setApplicationTitle(const std::string& title) = 0;
    virtual void alertSound() = 0;
    // Waits ms milliseconds on the receiving thread, handling nothing meanwhile.
    virtual void blockingWait(uint32_t ms) = 0;
    // The port box's current text.
    virtual std::string portText() const = 0;

    // Used by TRunControl only.
    virtual void clearReport() = 0;
    // Running: Update/File disabled, Cancel instead of Close, port box disabled, busy
    // cursor. Idle: the reverse.
    virtual void setRunningControls(bool running) = 0;
    // State of the "Read info only" check box.
    virtual bool infoOnlyChecked() const = 0;
};
