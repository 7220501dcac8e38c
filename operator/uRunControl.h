// Window-free run control shared by every front end: preparing the image source, starting,
// restarting and ending a run, handing the worker's notifications to the handler, and the
// confirmation questions.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/uCommThread.h"
#include "operator/MainWindowOps.h"
#include "operator/RunSummary.h"
#include "operator/SessionGuard.h"

namespace lumbra {

inline constexpr const char* cAppTitle = "Lumbra Firmware Update";

// The main window's title, which the task list shows: the application title when it is the
// program's name, else the name followed by it (the percentage of a run).
std::string mainWindowTitle(const std::string& applicationTitle);

class RunControl final : public RunHost {
public:
    static constexpr int cUnlimitedRestarts = std::numeric_limits<int>::max();

    // hWindow: the receiver handle the workers post their notifications to. maxRestarts:
    // automatic restarts allowed per run before it is given up (the window never gives up).
    RunControl(MainWindowOps& ops, int32_t hWindow, int maxRestarts = cUnlimitedRestarts)
        : ops_(ops), hWindow_(hWindow), maxRestarts_(maxRestarts) {}

    // The guard held from the start of a run to its final notification; nullptr: none.
    void setSessionGuard(SessionGuard* guard) { guard_ = guard; }
    // Why the last run's guard held nothing; empty when it held or there is no guard.
    const std::string& sessionGuardUnavailable() const { return guardUnavailable_; }

    // Clears the report, selects the built-in images or loads fileName (empty: no file)
    // as the only candidate, and takes the port name for the next run. Returns whether
    // the file image was selected (false when no file was given or its header failed);
    // a failure while reading the record lines propagates, as does EImageRefused for a
    // file that would harm the logger (then no file image is left).
    bool prepareImageSource(const std::string& fileName);
    // Starts a new run: restarts and summary from zero, then one worker.
    void beginRun(TCmd cmd);
    // Handles one notification of a worker on the receiving thread, in posting order.
    void handle(int32_t code, int32_t value);

    // RunHost: the handler's restart (given up once the restarts are spent) and end.
    MainWindowOps& ops() override { return ops_; }
    void startRun(TCmd cmd) override;
    void endRun() override;
    // No pause before a restart that will not come (restarts spent or stopped).
    void pauseBeforeRestart(uint32_t ms) override;
    PortError portError() const override { return summary_.portError(); }
    // The run ends with the worker now running: a restart it asks for gives the run up.
    void stopRestarts() { restartsStopped_ = true; }

    bool running() const { return FCommThread != nullptr; }
    const std::string& port() const { return FPort; }
    const RunSummary& summary() const { return summary_; }
    int restarts() const { return restarts_; }
    bool restartsSpent() const { return restartsStopped_ || restarts_ >= maxRestarts_; }

private:
    // Reports the port, sets the running state, clears gCancel and starts one worker.
    void launch(TCmd cmd);

    void holdSessionGuard(TCmd cmd);
    void releaseSessionGuard();

    MainWindowOps& ops_;
    SessionGuard* guard_ = nullptr;
    bool guardHeld_ = false;
    std::string guardUnavailable_;
    int32_t hWindow_;
    int maxRestarts_;
    int restarts_ = 0;
    bool restartsStopped_ = false;
    RunSummary summary_;
    std::string FPort;
    TCommThread* FCommThread = nullptr; // marker of a run in progress, never dereferenced
};

// A two-line modal question titled "Confirm" with the buttons "Yes" and "No".
struct Question {
    const char* line1;
    const char* line2;
    // The answer Enter gives; "No" where "Yes" would abort a run.
    bool yesIsDefault = true;
    std::string text() const { return std::string(line1) + "\n" + line2; }
};

// The question "Update" asks first, if any.
std::optional<Question> updateQuestion(bool formatMemory, int32_t fileMode);
// The question asked before the program closes, if any.
std::optional<Question> closeQuestion(bool runActive);

} // namespace lumbra
