/*
 * Drives the station window: the view's clicks and the runner's reports come in here, and tiles,
 * counters and control states go back to the view. The presenter moves from idle to watching on
 * Start, to stopping on Stop or a close, and returns to idle only when the runner reports its end.
 * Runner callbacks are not handled where they arrive but posted through the view as tasks. The
 * presenter's tiles and the view's share their indexes, so each insertion, removal and clearing is
 * made on both. The window program's argument parsing and the updater's path are here as well.
 */
#include "station/StationPresenter.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/OutsideText.h"
#include "cmdline/CommandLine.h"
#include "cmdline/OptionChecks.h"
#include "engine/uRunFlags.h"
#include "operator/uPortList.h"
#include "station/StationLog.h"
#include "station/StationPlaces.h"

namespace lumbra {

namespace {

constexpr const char* cStationWindowProgram = "lumbra-station";

// Rounds to whole seconds and takes a negative time as 0. Minutes are not carried into hours:
// 125.4 gives 2:05 and 3700 gives 61:40.
std::string minutesAndSeconds(double seconds) {
    const long whole = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// With nothing counted yet there is no share to show, hence the dash, which also keeps the
// division from a zero. 2 of 3 gives 66.7 %, and 3 of 3 gives 100 % without a decimal.
std::string percentText(int part, int whole) {
    if (whole == 0)
        return "-";
    if (part == whole)
        return "100 %";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * part / whole);
    return text;
}

// "no run in progress", "1 run in progress", "3 runs in progress".
std::string runsText(size_t runs, const char* doing) {
    if (runs == 0)
        return std::string("no run ") + doing;
    return std::to_string(runs) + (runs == 1 ? " run " : " runs ") + doing;
}

// Cancelled and not started runs get the warning tone rather than the failed one, in line with
// count(), which leaves them out of the results.
TileTone toneOf(RowState state) {
    switch (state) {
    case RowState::waiting: return TileTone::waiting;
    case RowState::running:
    case RowState::cancelling: return TileTone::busy;
    case RowState::updated:
    case RowState::verified: return TileTone::passed;
    case RowState::differs:
    case RowState::failed: return TileTone::failed;
    case RowState::cancelled:
    case RowState::notStarted: return TileTone::warning;
    }
    return TileTone::waiting;
}

std::string classAndVersion(const std::string& className, const std::string& version) {
    if (className.empty())
        return version;
    return version.empty() ? className : className + " " + version;
}

// Class and version before, and after once the run has told the new version (a verify
// changes none).
std::string loggerText(const RunRecord& r) {
    const std::string before = classAndVersion(r.classBefore, r.versionBefore);
    const std::string after = classAndVersion(r.classAfter, r.versionAfter);
    // The new version decides, not the new class: without it only the text before is shown. When
    // the state before is unknown but the new version is told, a question mark stands on the left
    // of the arrow.
    if (r.versionAfter.empty() || after == before)
        return before;
    return (before.empty() ? "?" : before) + " \u2192 " + after;
}

// ports must be sorted by naturalLess. The result is the port's own place if it is there,
// otherwise the place to insert it, which may be one past the end.
size_t tileIndex(const std::vector<std::string>& ports, const std::string& port) {
    return size_t(std::lower_bound(ports.begin(), ports.end(), port, naturalLess) - ports.begin());
}

} // namespace

std::string updaterBeside(const std::string& self) {
    const size_t slash = self.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : self.substr(0, slash + 1);
    const std::string name = self.substr(folder.size());
    const size_t dot = name.rfind('.');
    return folder + cCliProgram + (dot == std::string::npos ? "" : name.substr(dot));
}

std::string TileView::accessibleText() const {
    std::string text = port + ": " + state;
    if (tone == TileTone::busy)
        text += ", " + std::to_string(progress) + " %";
    if (!result.empty())
        text += ", " + result;
    return text;
}

std::string stationWindowUsage() {
    return std::string("Usage: ") + cStationWindowProgram +
           " [--port PORT]... [--all-usb] [--log FILE] [--verify] [--start]";
}

namespace {

// The window program's options, read into config.
void describeStationWindowArgs(CLI::App& app, StationWindowConfig& config) {
    app.description("The station window: many loggers updated at once.");
    app.add_option("-p,--port", config.ports, "Only these ports (repeatable)")->check(notEmpty());
    app.add_flag("--all-usb", config.allUsb, "Every USB serial port, not only the converters'");
    app.add_option("--log", config.logPath, "The results log (CSV, or JSON lines for a name ending in .jsonl)")
        ->check(notEmpty());
    app.add_flag("--verify", config.verify, "Verify chosen at start");
    app.add_flag("--start", config.start, "Start at once (the confirmation is still asked)");
}

} // namespace

// The options are bound to a config that is thrown away, since only their descriptions are needed.
// Sharing describeStationWindowArgs with the parser keeps the help and the accepted options the
// same.
std::string stationWindowHelp() {
    CLI::App app{"", cStationWindowProgram};
    StationWindowConfig unused;
    describeStationWindowArgs(app, unused);
    return app.help();
}

std::optional<std::string> parseStationWindowArgs(const std::vector<std::string>& args, StationWindowConfig& config) {
    if (const auto empty = emptyInlineValue(args))
        return *empty + "\n" + stationWindowUsage();
    CLI::App app{"", cStationWindowProgram};
    describeStationWindowArgs(app, config);
    // CLI11 takes a vector of arguments from its back, so the order must be reversed for values to
    // follow their options.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return usageErrorText(e) + "\n" + stationWindowUsage();
    }
    if (const auto repeated = repeatedValue("--port", config.ports))
        return *repeated + "\n" + stationWindowUsage();
    return std::nullopt;
}

StationPresenter::StationPresenter(StationWindowView& view, StationRunner& runner, StationWindowConfig config,
                                   std::unique_ptr<SessionGuard> guard, Now now)
    : view_(view), runner_(runner), config_(std::move(config)), guard_(std::move(guard)), now_(std::move(now)),
      verify_(config_.verify), alive_(std::make_shared<bool>(true)) {}

// The alive flag is cleared first, so tasks still queued in the view do nothing once the presenter
// is gone. The runner must then be waited for before the members go, because its callbacks reach
// view_ through this. The guard is released only if followRuns last left it held.
StationPresenter::~StationPresenter() {
    *alive_ = false;
    if (state_ != State::idle) {
        runner_.stop();
        runner_.wait();
    }
    if (guard_ && runsOn_)
        guard_->release();
}

// Gives the view its first counters and controls. A start asked for on the command line takes the
// same way as a click, question included.
void StationPresenter::shown() {
    view_.showCounters(counters_);
    showControls();
    if (config_.start)
        startClick();
}

// The mode can change only while idle: the worker command, the guard's reason and the status text
// of a run all depend on verify_.
void StationPresenter::updateChosen() {
    if (state_ != State::idle)
        return;
    verify_ = false;
    showControls();
}

void StationPresenter::verifyChosen() {
    if (state_ != State::idle)
        return;
    verify_ = true;
    showControls();
}

void StationPresenter::fileClick() {
    if (state_ != State::idle || !config_.internalMode)
        return;
    const std::string file = view_.chooseFile();
    // An empty name leaves an earlier choice in place.
    if (file.empty())
        return;
    imageFile_ = file;
    showControls();
}

// The options keep their defaults, so an update from the window never passes --format-memory. A
// chosen image is appended for an update and a verify alike.
WorkerCommand StationPresenter::workerCommand() const {
    StationOptions options;
    WorkerCommand command = verify_ ? verifyCommand(config_.updater) : updateCommand(config_.updater, options);
    if (!imageFile_.empty())
        command.trailing.insert(command.trailing.end(), {"--file", imageFile_});
    return command;
}

void StationPresenter::startClick() {
    if (state_ != State::idle)
        return;
    // An image file is taken without a question, as by the updater; a verify changes nothing.
    const auto question =
        verify_ ? std::nullopt : updateQuestion(false, imageFile_.empty() ? cFileModeNormal : cFileModeFiles);
    // Nothing has been reset up to here, so a refused question leaves the last run's tiles,
    // counters and notes on the window.
    if (question && !view_.ask(*question))
        return;
    tiles_.clear();
    view_.clearTiles();
    counters_ = StationCounters{};
    succeededRuns_ = 0;
    succeededSeconds_ = 0;
    view_.showCounters(counters_);
    endedNote_.clear();
    // An empty text takes the old warning away; it is sent only if a record was lost since the
    // last Start.
    if (lostRecords_ > 0)
        view_.showWarning("");
    lostRecords_ = 0;

    StationOptions options;
    options.watch = true;
    // The operator has answered in the window already, so the station is not to ask again.
    options.yes = true;
    options.verify = verify_;
    options.ports = config_.ports;
    options.allUsb = config_.allUsb;
    options.logPath = config_.logPath;
    // Set before the runner starts, so that an end it reports at once is not overwritten with
    // watching.
    state_ = State::watching;
    showControls();
    // Each task looks at this flag just before it runs, not when it is posted, since the presenter
    // may be destroyed in between. The weak pointer covers the time after the flag itself is gone.
    const std::weak_ptr<bool> alive = alive_;
    auto post = [this, alive](std::function<void(StationPresenter&)> task) {
        view_.post([this, alive, task = std::move(task)] {
            if (const auto on = alive.lock(); on && *on)
                task(*this);
        });
    };
    // The callbacks lead to takeRow, stationEnded, claimedChanged and recordLost. The exit status
    // that comes with the end is dropped; the error text alone decides what is shown.
    runner_.start(options, workerCommand(),
                  {[post](RowUpdate row) {
                       post([row = std::move(row)](StationPresenter& p) mutable { p.takeRow(std::move(row)); });
                   },
                   [post](int, std::string error) { post([error](StationPresenter& p) { p.stationEnded(error); }); },
                   [post](std::string text) { post([text](StationPresenter& p) { p.claimedChanged(text); }); },
                   [post](std::string reason, std::string record) {
                       post([reason, record](StationPresenter& p) { p.recordLost(reason, record); });
                   }});
}

// Only asks the runner to stop. The state stays at stopping, with Start disabled, until
// stationEnded comes.
void StationPresenter::stopClick() {
    if (state_ != State::watching)
        return;
    state_ = State::stopping;
    runner_.stop();
    showControls();
}

void StationPresenter::tileActivated(size_t index) {
    // Guards against an index with no tile behind it, as tiles go away when their converters are
    // unplugged.
    if (index >= tiles_.size())
        return;
    const RowUpdate& row = tiles_[index].row;
    std::vector<std::string> lines;
    for (const std::string& line : row.reportLines)
        lines.push_back(shownText(line));
    if (lines.empty())
        lines.push_back(row.state == RowState::waiting ? "The run has not started yet." : "No report lines yet.");
    view_.showReport(shownText(row.port) + " \u2014 report", lines);
}

void StationPresenter::openLogClick() {
    std::string error;
    if (!view_.openFile(config_.logPath, error))
        view_.showError("Cannot open the results log \"" + config_.logPath + "\": " + error);
}

// True lets the window close now. While the station is on, the first accepted request stops it and
// returns false, and stationEnded closes the window later. Requests made in between are refused
// without asking again; one the operator turned down changes nothing, so the next asks anew.
bool StationPresenter::closeRequested() {
    if (closed_ || state_ == State::idle)
        return true;
    if (closeAfterStop_)
        return false;
    if (const auto question = closeQuestion(runsOn() > 0); question && !view_.ask(*question))
        return false;
    closeAfterStop_ = true;
    // If Stop was clicked before, the runner is stopping already and only the wish to close had to
    // be noted.
    if (state_ == State::watching) {
        state_ = State::stopping;
        runner_.stop();
        showControls();
    }
    return false;
}

// Holds the caller until the runner has ended. state_ is not touched here: it changes when the
// posted stationEnded is run.
void StationPresenter::sessionEnding() {
    if (state_ == State::idle)
        return;
    runner_.stop();
    runner_.wait();
}

// Moves the elapsed time of runs in progress on; tiles in other states have no running clock and
// are left out.
void StationPresenter::tick() {
    for (size_t k = 0; k < tiles_.size(); ++k)
        if (tiles_[k].row.state == RowState::running || tiles_[k].row.state == RowState::cancelling)
            showTile(k);
}

size_t StationPresenter::runsOn() const {
    return size_t(std::count_if(tiles_.begin(), tiles_.end(), [](const Tile& tile) {
        return tile.row.state == RowState::running || tile.row.state == RowState::cancelling;
    }));
}

// Takes one port's new state and adds, updates or removes its tile, keeping the tiles in natural
// port order. A row for an unknown port that is already gone changes no tile and no counter. The
// row is counted before anything else because it is moved into its tile afterwards.
void StationPresenter::takeRow(RowUpdate row) {
    std::vector<std::string> ports;
    for (const Tile& tile : tiles_)
        ports.push_back(tile.row.port);
    const size_t at = tileIndex(ports, row.port);
    // tileIndex gives a place for unknown ports too, so the port there has to be compared.
    const bool known = at < tiles_.size() && tiles_[at].row.port == row.port;
    // A run is counted once, when its end is first told; a run whose converter was unplugged
    // while it went on is told its end and its removal at once.
    const bool open = known ? !finished(tiles_[at].row.state) : !row.gone;
    // A tile going from running to updated is counted; the same end told again is not. When a new
    // run on that port replaces the finished state, its end counts again.
    if (finished(row.state) && open)
        count(row);
    if (row.gone) {
        if (known) {
            tiles_.erase(tiles_.begin() + long(at));
            view_.removeTile(at);
        }
        followRuns();
        showControls();
        return;
    }
    if (!known) {
        tiles_.insert(tiles_.begin() + long(at), Tile{std::move(row), {}});
        // Built from the stored row, as the parameter has been moved from. showTile would not do
        // here: it sends an update for a tile the view does not have yet.
        tiles_[at].shown = tileView(tiles_[at].row);
        view_.insertTile(at, tiles_[at].shown);
    } else {
        tiles_[at].row = std::move(row);
        showTile(at);
    }
    followRuns();
    showControls();
}

// The warning stays until the next Start: the operator learns that the log lacks runs, why,
// and what it would have held.
void StationPresenter::recordLost(const std::string& reason, const std::string& record) {
    ++lostRecords_;
    view_.showWarning(shownText(recordsNotLogged(lostRecords_) + ": " + reason + ". Not logged: " + record));
}

void StationPresenter::count(const RowUpdate& row) {
    switch (row.state) {
    case RowState::updated: ++counters_.updated; break;
    case RowState::verified: ++counters_.verified; break;
    case RowState::differs: ++counters_.differs; break;
    case RowState::failed: ++counters_.failed; break;
    default: return; // cancelled or not started: the operator's Stop, no result of the logger
    }
    if (succeeded(row.state)) {
        ++succeededRuns_;
        succeededSeconds_ += row.record.durationSeconds;
    }
    // Both kinds of success count as good, and cancelled runs are not in the total. With 7
    // updated, 1 verified, 1 failed and 1 differing, the yield is 8 of 10, or 80.0 %. The average
    // covers succeeded runs only: 150 seconds over 2 runs give 1:15.
    const int good = counters_.updated + counters_.verified;
    counters_.yield = percentText(good, good + counters_.failed + counters_.differs);
    counters_.average = succeededRuns_ ? minutesAndSeconds(succeededSeconds_ / succeededRuns_) : "-";
    view_.showCounters(counters_);
}

TileView StationPresenter::tileView(const RowUpdate& row) const {
    // Every text of a tile but the state came from outside (the converter, the worker).
    TileView tile;
    tile.port = shownText(row.port);
    tile.serial = shownText(row.usb.serialNumber);
    tile.logger = shownText(loggerText(row.record));
    tile.state = row.stateName;
    tile.tone = toneOf(row.state);
    tile.progress = row.progress;
    // These two states have no start to measure from, so their elapsed text stays empty.
    if (row.state != RowState::waiting && row.state != RowState::notStarted) {
        // A finished run's time stands still at its end, while one in progress is measured up to
        // now and grows with each tick.
        const auto end = finished(row.state) ? row.endedAt : now_();
        tile.elapsed = minutesAndSeconds(std::chrono::duration<double>(end - row.startedAt).count());
    }
    tile.result = shownText(resultOrNote(row.state, row.verify, row.record.result, row.note));
    return tile;
}

// Sends a tile only when something visible changed, so ticks and repeated rows within the same
// second cost the view nothing.
void StationPresenter::showTile(size_t at) {
    TileView tile = tileView(tiles_[at].row);
    if (tile == tiles_[at].shown)
        return;
    tiles_[at].shown = std::move(tile);
    view_.updateTile(at, tiles_[at].shown);
}

// The way back to idle, whether the station was stopped or never started. An error is shown at
// once and also kept as the idle status text until the next Start.
void StationPresenter::stationEnded(const std::string& error) {
    state_ = State::idle;
    claimedNote_.clear();
    if (!error.empty())
        view_.showError("The station could not start: " + error);
    endedNote_ = error.empty() ? "Stopped." : "Not started: " + error;
    followRuns();
    showControls();
    if (closeAfterStop_) {
        // Set before the window is told to close, so a close request that this brings about is
        // granted. closeWindow is the last step, and nothing of the presenter is used after it.
        closed_ = true;
        view_.closeWindow();
    }
}

void StationPresenter::claimedChanged(const std::string& text) {
    claimedNote_ = text;
    showControls();
}

// Acts only on the change between no runs and some: from 0 to 1 it starts the ticks and holds the
// guard, from 1 to 3 it does nothing, and from 3 to 0 it undoes both. The guard is optional, the
// ticks are not.
void StationPresenter::followRuns() {
    const bool on = runsOn() > 0;
    if (on == runsOn_)
        return;
    runsOn_ = on;
    view_.setTicking(on);
    if (!guard_)
        return;
    // What the system cannot hold is no reason to stop: each worker holds its own run too.
    if (on)
        guard_->hold(stationGuardReason(verify_));
    else
        guard_->release();
}

std::string StationPresenter::statusText() const {
    const char* done = runWords(verify_).done;
    switch (state_) {
    case State::idle:
        return endedNote_.empty()
                   ? std::string("Choose Update or Verify, then Start: every logger plugged in is then ") + done +
                         " by itself."
                   : endedNote_;
    // The runner's claimed note is shown in this state only; it came from outside, so it goes
    // through shownText.
    case State::watching:
        return "Started: " + runsText(runsOn(), "in progress") + ". Every logger plugged in is " + done +
               " by itself; Stop cancels the runs in progress." +
               (claimedNote_.empty() ? "" : " " + shownText(claimedNote_));
    case State::stopping: return "Stopping: " + runsText(runsOn(), "cancelling") + ".";
    }
    return "";
}

// Derives every control from the present state, so callers need not say what changed. Controls
// equal to those shown last are not sent again, which makes it cheap to call after every row.
void StationPresenter::showControls() {
    StationControls controls;
    controls.startEnabled = state_ == State::idle;
    controls.stopEnabled = state_ == State::watching;
    controls.modeEnabled = state_ == State::idle;
    controls.verify = verify_;
    controls.fileVisible = config_.internalMode;
    controls.fileEnabled = config_.internalMode && state_ == State::idle;
    controls.fileName = shownText(imageFile_);
    controls.status = statusText();
    if (controls == shownControls_)
        return;
    shownControls_ = controls;
    view_.showControls(controls);
}

} // namespace lumbra
