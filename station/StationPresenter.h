// StationPresenter: the station window's flows, written once for every window. It starts
// the station on Start (the confirmation asked once), keeps one tile per port from the
// station's rows, counts the runs since Start, stops the station on Stop and on a close
// during runs. The window (a StationWindowView) only draws and forwards clicks and keys.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operator/SessionGuard.h"
#include "station/StationRunner.h"
#include "station/StationWindowView.h"

namespace lumbra {

// What the window's program was started with.
struct StationWindowConfig {
    std::string updater;            // the updater program the workers run
    std::string logPath;            // the results log
    std::vector<std::string> ports; // only these ports; empty: the port list's
    bool allUsb = false;            // every USB serial port instead of the port list's
    bool verify = false;            // Verify chosen at start
    bool internalMode = false;      // an image file may be chosen
    bool start = false;             // Start at once (the confirmation is still asked)
};

// Parses the window program's command line (program path excluded) into config; an error
// text for a usage error, nothing when it parsed.
std::optional<std::string> parseStationWindowArgs(const std::vector<std::string>& args, StationWindowConfig& config);
// The usage of the window program, for its error message.
std::string stationWindowUsage();
// The window program's help: its usage and options (--help).
std::string stationWindowHelp();

class StationPresenter {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // guard: held from the start of a run while any run goes on (the window's own block of the
    // session's end, beside each worker's).
    StationPresenter(StationWindowView& view, StationRunner& runner, StationWindowConfig config,
                     std::unique_ptr<SessionGuard> guard = nullptr, Now now = std::chrono::steady_clock::now);
    // Stops a station still running, waits for it and gives back the guard.
    ~StationPresenter();
    StationPresenter(const StationPresenter&) = delete;
    StationPresenter& operator=(const StationPresenter&) = delete;

    // The window is up: the controls' first state, the empty counters; Start when the
    // program was started with --start.
    void shown();

    void updateChosen();
    void verifyChosen();
    void fileClick();
    void startClick();
    void stopClick();
    // A tile double-clicked or Enter on it: its run's report lines.
    void tileActivated(size_t index);
    void openLogClick();
    // Any close of the window; true when it goes now. During runs it asks the close question;
    // on "Yes" (and with the station watching but no run on) it stops the station and returns
    // false: once the station has ended the view is asked to close (closeWindow), after which
    // this returns true.
    bool closeRequested();
    // The system asks whether the session may end: not while runs are on.
    bool sessionEndAllowed() const { return runsOn() == 0; }
    // The session ends anyway: stops the station and returns once it has ended.
    void sessionEnding();
    // About once a second while the view ticks.
    void tick();

    // The station runs (from Start until it has ended after Stop).
    bool stationRunning() const { return state_ != State::idle; }
    size_t runsOn() const;

private:
    enum class State { idle, watching, stopping };
    struct Tile {
        RowUpdate row;
        TileView shown;
    };

    void takeRow(RowUpdate row);
    void recordLost(const std::string& reason, const std::string& record);
    // The station ended; error: why it could not run, if it could not.
    void stationEnded(const std::string& error);
    // The converters without a port changed: what the status adds while watching.
    void claimedChanged(const std::string& text);
    void count(const RowUpdate& row);
    TileView tileView(const RowUpdate& row) const;
    void showTile(size_t at);
    void showControls();
    // While runs go on, the elapsed times tick and the session is held.
    void followRuns();
    WorkerCommand workerCommand() const;
    std::string statusText() const;

    StationWindowView& view_;
    StationRunner& runner_;
    StationWindowConfig config_;
    std::unique_ptr<SessionGuard> guard_;
    Now now_;
    State state_ = State::idle;
    bool verify_ = false;
    std::string imageFile_;
    bool closeAfterStop_ = false;
    bool closed_ = false;
    bool runsOn_ = false;
    std::string endedNote_;       // what the status line says once the station has ended
    std::string claimedNote_;     // the converters without a port, while watching
    std::shared_ptr<bool> alive_; // false once destroyed: tasks posted before are dropped
    std::optional<StationControls> shownControls_;
    std::vector<Tile> tiles_;
    StationCounters counters_;
    int succeededRuns_ = 0;
    int lostRecords_ = 0; // runs since Start whose record is not in the results log
    double succeededSeconds_ = 0;
};

} // namespace lumbra
