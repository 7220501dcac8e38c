// One soak session: a simulated logger with its faults on a pseudo-terminal, the Lumbra
// update run on it through the real serial-port code, and the worker's notifications
// handled by the window's own handler, with its automatic restarts (bounded like the
// command-line updater bounds them). Every worker's end is checked: exactly one final
// notification, the port closed and free again when it arrives, and a duration within what
// the worker's attempts allow.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/NotificationQueue.h"
#include "operator/MainWindowOps.h"
#include "operator/uRunControl.h"
#include "sim/SimEngine.h"
#include "tests/soak/CheckedSerialPort.h"
#include "tests/soak/SoakImage.h"
#include "tests/soak/SoakPlan.h"
#include "tests/support/ScriptedSerialPort.h"

namespace lumbra {

struct SessionLimits {
    int maxRestarts = 5;
    // A worker that posts nothing for this long is taken as hanging.
    std::chrono::milliseconds idleLimit{30000};
    // Added to the time a worker's attempts allow (start-up, scheduling, sanitizers).
    double slackSeconds = 2.0;
};

struct SessionResult {
    Outcome outcome;
    SimState sim;
    int workers = 0;
    std::vector<std::string> violations; // broken invariants
    int portProblems = 0;                // workers whose port was not closed and free at their end
    double seconds = 0;
    double worstTimeRatio = 0; // the longest worker time over the time its attempts allow
    bool successShown = false; // the handler reported a completed update
};

class SoakSession final : public MainWindowOps {
public:
    SoakSession(const SoakImage& image, const FaultPlan& plan, const SessionLimits& limits);
    ~SoakSession() override;
    SoakSession(const SoakSession&) = delete;
    SoakSession& operator=(const SoakSession&) = delete;

    SessionResult run();

    void addReport(const std::string& text) override;
    void setStatus(const std::string& text) override { status_ = text; }
    void showNotice(const std::string& text) override { notice_ = text; }
    void setProgressPosition(int percent) override { progress_ = percent; }
    int progressPosition() const override { return progress_; }
    std::string portText() const override { return sim_.portPath(); }
    void setRunningControls(bool running) override;

private:
    using SteadyClock = std::chrono::steady_clock;

    bool waitForNotification(Notification& n);
    void onWorkerEnd(const Notification& n);
    void checkPortFree();
    void checkProgress(const Notification& n);
    void violation(const std::string& text) { result_.violations.push_back(text); }

    const SoakImage& image_;
    const FaultPlan& plan_;
    SessionLimits limits_;
    SimEngine sim_;
    CheckedSerialPort port_;
    UseSerialPort usePort_{port_};
    NotificationQueue queue_;
    RunControl control_;
    SessionResult result_;

    SteadyClock::time_point sessionStart_;
    SteadyClock::time_point workerStart_;
    size_t requestsAtWorkerStart_ = 0;
    bool cancelled_ = false;
    bool hung_ = false;
    int finals_ = 0;
    Notification lastFinal_{-1, 0};
    int lastProgress_ = 0;
    int progress_ = 0;
    std::string status_;
    std::string notice_;
};

} // namespace lumbra
