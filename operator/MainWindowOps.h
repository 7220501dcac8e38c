// The main window's operations as the notification handler and the run control see them,
// and the run host the handler drives. Every front end (the Qt window, the Win32 window,
// the command-line updater, tests) implements the operations.
#pragma once
#include <cstdint>
#include <string>

#include "engine/uCommThread.h"
#include "link/SerialPort.h"

namespace lumbra {

class MainWindowOps {
public:
    virtual ~MainWindowOps() = default;

    // What every front end must do.
    virtual void addReport(const std::string& text) = 0;  // one time-stamped report line
    virtual void setStatus(const std::string& text) = 0;  // status text and its hint
    virtual void showNotice(const std::string& text) = 0; // modal notice (window) / stderr (cli)
    virtual void setProgressPosition(int percent) = 0;
    virtual int progressPosition() const = 0;
    // The port box's current text.
    virtual std::string portText() const = 0;

    // What a front end may do; the defaults do nothing.
    virtual void setApplicationTitle(const std::string& /*title*/) {}
    virtual void alertSound() {}
    // Waits ms milliseconds on the receiving thread, handling nothing meanwhile. The default
    // sleeps through the clock seam (ends early on a cancel request).
    virtual void blockingWait(uint32_t ms);
    virtual void clearReport() {}
    // Running: Update/File disabled, Cancel instead of Close, port box disabled, busy
    // cursor. Idle: the reverse.
    virtual void setRunningControls(bool /*running*/) {}
    // State of the "Read info only" check box.
    virtual bool infoOnlyChecked() const { return false; }
    // Why the port could not be opened, right after the failure line. The default adds it
    // as one report line ("Reason: ...").
    virtual void reportPortReason(const PortError& error);
};

// What the notification handler drives: the front end's operations, and the start and the
// end of runs. RunControl is the one real host; tests record the calls.
class RunHost {
public:
    virtual ~RunHost() = default;
    virtual MainWindowOps& ops() = 0;
    // Starts the run again after a failure the handler repeats.
    virtual void startRun(TCmd cmd) = 0;
    virtual void endRun() = 0;
    // The pause before a restart the handler repeats.
    virtual void pauseBeforeRestart(uint32_t ms) { ops().blockingWait(ms); }
    // Why the run's port could not be opened; kind none when unknown.
    virtual PortError portError() const { return {}; }
};

} // namespace lumbra
