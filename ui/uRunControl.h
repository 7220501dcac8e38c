// Window-free run control shared by the Qt window and the command-line updater:
// preparing the image source, starting and ending a run, and the confirmation questions.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/uCommThread.h"
#include "ui/MainWindowOps.h"

inline constexpr const char* cAppTitle = "Lumbra Firmware Update";

class TRunControl {
public:
    // hWindow: the receiver handle the workers post their notifications to.
    TRunControl(MainWindowOps& ops, int32_t hWindow) : ops_(ops), hWindow_(hWindow) {}

    // Clears the report, selects the built-in images or loads fileName (empty: no file)
    // as the only candidate, and takes the port name for the next run. Returns whether
    // the file image was selected (false when no file was given or its header failed);
    // a failure while reading the record lines propagates.
    bool prepareImageSource(const std::string& fileName);
    // Reports the port, sets the running state, clears gCancel and starts one worker.
    void startRun(TCmd cmd);
    // Back to the idle state.
    void endRun();

    bool running() const { return FCommThread != nullptr; }
    const std::string& port() const { return FPort; }

private:
    MainWindowOps& ops_;
    int32_t hWindow_;
    std::string FPort;
    TCommThread* FCommThread = nullptr; // marker of a run in progress, never dereferenced
};

// A two-line modal question titled "Confirm" with the buttons "Yes" and "No".
struct TQuestion {
    const char* line1;
    const char* line2;
    std::string text() const { return std::string(line1) + "\n" + line2; }
};

// The question "Update" asks first, if any.
std::optional<TQuestion> updateQuestion(bool formatMemory, int32_t fileMode);
// The question asked before the program closes, if any.
std::optional<TQuestion> closeQuestion(bool runActive);
