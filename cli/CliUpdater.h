// The command-line updater: the main window's operations on a terminal. It starts one
// run, handles the worker's notifications in order on its own thread through the same
// handler as the window, bounds the automatic restarts and turns the outcome into an
// exit status.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "cli/CliOptions.h"
#include "cli/ProgressBar.h"
#include "engine/NotificationQueue.h"
#include "ui/MainWindowOps.h"
#include "ui/uRunControl.h"

class TCliUpdater final : public MainWindowOps {
public:
    // terminal: err is a terminal (progress bar, alert sound). interrupted: set by the
    // signal watcher; once set, every run is cancelled.
    TCliUpdater(const TCliOptions& options, std::ostream& out, std::ostream& err, bool terminal,
                const std::atomic<bool>& interrupted);

    // Selects the image source; false when the given file could not be loaded.
    bool prepareImageSource(const std::string& fileName);
    // Runs the update until its final outcome and returns the exit status. All workers
    // have ended when it returns.
    int run();

    int restarts() const { return restarts_; }

    // MainWindowOps
    void addReport(const std::string& text) override;
    void setStatus(const std::string& text) override { status_ = text; }
    void showNotice(const std::string& text) override;
    void startRun(TCmd cmd) override;
    void endRun() override { control_.endRun(); }
    void setProgressPosition(int percent) override;
    int progressPosition() const override { return progress_; }
    void setApplicationTitle(const std::string&) override {}
    void alertSound() override;
    void blockingWait(uint32_t ms) override;
    std::string portText() const override { return options_.port; }
    void clearReport() override {}
    void setRunningControls(bool) override {}
    bool infoOnlyChecked() const override { return options_.infoOnly; }

private:
    // What the notifications told about the logger, for the summary.
    struct TLoggerInfo {
        std::optional<int32_t> applicationClass, applicationVersion;
        std::optional<int32_t> bootloaderClass, bootloaderVersion;
        std::optional<int32_t> platform, print, info, updateClass, classAfterUpdate;
        std::optional<int32_t> imageSource;
    };
    // Which identify answer the next version word belongs to.
    enum class TIdentity { none, application, bootloader };

    void note(const Notification& n);
    bool restartsSpent() const { return restarts_ >= options_.maxRestarts; }
    int exitStatus() const;
    std::string outcome(int status) const;
    void writeSummary(int status);

    const TCliOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    ProgressBar bar_;
    bool terminal_;
    const std::atomic<bool>& interrupted_;
    NotificationQueue queue_;
    TRunControl control_;
    std::chrono::steady_clock::time_point startTime_;
    std::string status_;
    int progress_ = 0;
    bool started_ = false;
    bool updateSeen_ = false;
    int restarts_ = 0;
    std::optional<int32_t> givenUpWith_;
    Notification last_{-1, 0};
    TLoggerInfo logger_;
    TIdentity versionOf_ = TIdentity::none;
};
