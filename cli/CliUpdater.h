// The command-line updater: the main window's operations on a terminal. It starts one
// run, handles the worker's notifications in order on its own thread through the same
// handler as the window, bounds the automatic restarts and turns the outcome into an
// exit status.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "cli/CliOptions.h"
#include "cli/PortFacts.h"
#include "cli/ProgressBar.h"
#include "cmdline/WorkerEvents.h"
#include "engine/NotificationQueue.h"
#include "operator/uRunControl.h"

namespace lumbra {

class CliUpdater final : public MainWindowOps {
public:
    // terminal: err is a terminal (progress bar, alert sound); liveBar: the bar can be
    // redrawn in place there, otherwise it is written as plain lines. interrupted: set by
    // the signal watcher; once set, every run is cancelled.
    CliUpdater(const CliOptions& options, std::ostream& out, std::ostream& err, bool terminal,
               const std::atomic<bool>& interrupted, bool liveBar = true);

    // Selects the image source; false when the given file could not be loaded.
    bool prepareImageSource(const std::string& fileName);
    // --json: the start event, the first line of an update's or a verify's output.
    void announce(TCmd cmd);
    // Runs the update (tCMD0) or the verify (tCMD_VERIFY) until its final outcome and
    // returns the exit status. All workers have ended when it returns.
    int run(TCmd cmd);

    int restarts() const { return control_.restarts(); }
    // The guard held during the run (the updater does not own it).
    void guardWith(SessionGuard& guard) { control_.setSessionGuard(&guard); }
    // Blocks until run() has written its outcome (returns at once when no run was started).
    void waitUntilFinished();

    // MainWindowOps
    void addReport(const std::string& text) override;
    void setStatus(const std::string& text) override { status_ = text; }
    void showNotice(const std::string& text) override;
    void setProgressPosition(int percent) override;
    int progressPosition() const override { return progress_; }
    void alertSound() override;
    std::string portText() const override { return options_.port; }
    bool infoOnlyChecked() const override { return options_.infoOnly; }
    // One line on stderr: the reason and what to do about it.
    void reportPortReason(const PortError& error) override;

private:
    void writeSummary(int status);
    // One line on stdout, the bar kept out of its way.
    void writeOutLine(const std::string& line);
    // --json: one event as its line.
    void writeEvent(const JsonEvent& event);
    // --json: the identity event once what is known of the logger's identity changed.
    void writeIdentityChange();
    void writeErrLine(const std::string& line);
    // After a Ctrl-C: the state the logger is left in.
    void writeCancelClosing(TCmd cmd);

    const CliOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    ProgressBar bar_;
    bool terminal_;
    const std::atomic<bool>& interrupted_;
    NotificationQueue queue_;
    RunControl control_;
    std::chrono::steady_clock::time_point startTime_;
    std::string status_;
    int progress_ = 0;
    PortFacts portFacts_;
    bool handlingProgress_ = false; // the notification in hand is a progress step
    std::string lastReport_;        // the last report line besides progress lines
    int progressWritten_ = -1;
    LoggerFacts identityWritten_;
    std::mutex finishedMutex_;
    std::condition_variable finishedChanged_;
    bool started_ = false;
    bool finished_ = false;
};

} // namespace lumbra
