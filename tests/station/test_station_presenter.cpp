// The station window's flows with a fake view and a fake station: what Start, Stop and a close
// do to the station, how its rows become tiles and counts, what the operator is asked.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "base/OutsideText.h"
#include "station/StationPlaces.h"
#include "station/StationPresenter.h"
#include "tests/sim/SimTestKit.h"
#include "tests/support/RecordingSessionGuard.h"
#include "tests/support/TempDir.h"

namespace lumbra {

namespace {

using namespace std::chrono_literals;

// Stands in for the window on the test's own thread. It keeps the last value or the whole list of
// what the presenter told it, and tasks wait in posted until deliver(), so a test can look at the
// state before and after the station's news arrives.
class FakeView : public StationWindowView {
public:
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    // The text is kept before the answer is given, so asked counts refused questions too. The
    // answer stays the same until a test changes it.
    bool ask(const Question& question) override {
        asked.push_back(question.text());
        return answer;
    }
    std::string chooseFile() override { return fileToChoose; }
    void showError(const std::string& text) override { errors.push_back(text); }
    void showWarning(const std::string& text) override { warning = text; }
    // at may equal tiles.size(), which appends; a larger index has no valid iterator. The tests
    // read tiles in the order built here, so this also checks the index the presenter chose.
    void insertTile(size_t at, const TileView& tile) override { tiles.insert(tiles.begin() + long(at), tile); }
    // Only redraws of an existing tile raise updates, not insertions or removals. The tick test
    // relies on that to tell "nothing moved" from "drawn again".
    void updateTile(size_t at, const TileView& tile) override {
        tiles.at(at) = tile;
        ++updates;
    }
    void removeTile(size_t at) override { tiles.erase(tiles.begin() + long(at)); }
    void clearTiles() override { tiles.clear(); }
    void showCounters(const StationCounters& shown) override { counters = shown; }
    void showControls(const StationControls& shown) override { controls = shown; }
    void showReport(const std::string& title, const std::vector<std::string>& lines) override {
        reportTitle = title;
        reportLines = lines;
    }
    // error is filled on success as well, so only the returned value tells the presenter whether
    // the file opened.
    bool openFile(const std::string& path, std::string& error) override {
        opened = path;
        error = "no program for it";
        return openSucceeds;
    }
    void setTicking(bool on) override { ticking = on; }
    void closeWindow() override { ++closes; }

    // Runs what the station's thread posted, as the window's event loop would.
    void deliver() {
        while (!posted.empty()) {
            // The task is moved out and popped before it runs, because it may post another one.
            // The loop then takes that one too, and no reference into the changed deque is in use.
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    std::vector<std::string> ports() const {
        std::vector<std::string> names;
        for (const TileView& tile : tiles)
            names.push_back(tile.port);
        return names;
    }

    std::deque<std::function<void()>> posted;
    bool answer = true;
    std::vector<std::string> asked;
    std::string fileToChoose;
    std::vector<std::string> errors;
    std::string warning;
    std::vector<TileView> tiles;
    int updates = 0;
    StationCounters counters;
    StationControls controls;
    std::string reportTitle;
    std::vector<std::string> reportLines;
    std::string opened;
    bool openSucceeds = true;
    bool ticking = false;
    int closes = 0;
};

// Starts no process and no thread: it keeps what the presenter handed over, and the tests play the
// station by calling the handlers. stop() only counts, so the time between Stop and the station's
// end lasts until a test calls handlers.ended.
class FakeRunner : public StationRunner {
public:
    void start(const StationOptions& given, const WorkerCommand& command, Handlers on) override {
        ++starts;
        options = given;
        worker = command;
        handlers = std::move(on);
    }
    void stop() override { ++stops; }
    void wait() override { ++waits; }

    int starts = 0;
    int stops = 0;
    int waits = 0;
    StationOptions options;
    WorkerCommand worker;
    // Filled by start(), so a test has to click Start, and have it accepted, before it uses row()
    // or stationEnds().
    Handlers handlers;
};

// The short name "u" goes with log.csv, every other updater with /tmp/results.csv, the path the
// fixture's tests compare. Tests with a real station put a path of their own in logPath
// afterwards.
StationWindowConfig configFor(const std::string& updater, std::vector<std::string> ports = {}) {
    StationWindowConfig config;
    config.updater = updater;
    config.logPath = updater == "u" ? "log.csv" : "/tmp/results.csv";
    config.ports = std::move(ports);
    return config;
}

// Sets just the port and the state. Tests that look at a tile's texts have to add stateName and
// the record themselves.
RowUpdate startedRow(const std::string& port) {
    RowUpdate update;
    update.port = port;
    update.state = RowState::running;
    return update;
}

// Compared as a whole with Question::text(), line break included, so a change of wording in the
// presenter fails the tests here.
const std::string cSaveQuestion = "Do you save your measurements ?\nDo you really continue without saving ?";
const std::string cCloseQuestion = "The update is not finished!\nDo you really close the program ?";

class StationPresenterTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so each test of the fixture begins with a
    // window already shown and no station started.
    StationPresenterTest() { presenter.shown(); }

    // The station tells a row's state, from its own thread.
    void row(const std::string& port, RowState state, int progress = 0, const std::string& result = "",
             bool gone = false) {
        RowUpdate update;
        update.port = port;
        update.usb.serialNumber = "FT" + port;
        update.state = state;
        update.stateName = rowStateName(state);
        // Taken from the options the presenter gave at Start, so the rows agree with the chosen
        // mode without the test repeating it.
        update.verify = runner.options.verify;
        update.progress = progress;
        // Both times hang on start: with now at start + 42s a running tile shows 0:42, and an
        // ended one shows 75 s as 1:15, whatever the clock says.
        update.startedAt = start;
        update.endedAt = start + 75s;
        update.record.result = result;
        update.record.classBefore = "Lumbra";
        update.record.versionBefore = "1.14";
        update.record.durationSeconds = 75;
        // Only an updated run gets a class and version after it; for the other states these fields
        // keep their defaults.
        if (state == RowState::updated) {
            update.record.classAfter = "Lumbra";
            update.record.versionAfter = "1.16";
        }
        update.reportLines = {"12:00:01 Connecting", "12:00:02 " + result};
        update.gone = gone;
        runner.handlers.row(update);
        // Delivered at once, so the presenter has dealt with the row when row() returns. Tests
        // that need the news still waiting call the handler directly.
        view.deliver();
    }
    void stationEnds(const std::string& error = "") {
        // The first argument is 0 for an end without an error text and 2 for one with it, so the
        // two always agree.
        runner.handlers.ended(error.empty() ? 0 : 2, error);
        view.deliver();
    }

    const std::chrono::steady_clock::time_point start{};
    // The presenter's clock reads this member on each call, so a test moves time by adding to it
    // and never has to sleep.
    std::chrono::steady_clock::time_point now = start + 42s;
    FakeView view;
    FakeRunner runner;
    StationWindowConfig config = configFor("/opt/lumbra/lumbra-update-cli", {"ttyUSB0"});
    // The raw pointer is kept so that tests can read the calls after ownership has moved. It has
    // to stand before presenter, whose initializer wraps it, and is valid only while the presenter
    // lives.
    RecordingSessionGuard* guard = new RecordingSessionGuard; // owned by the presenter
    // Declared last so that it is destroyed first: its destructor can still call stop() and wait()
    // on the runner and release the guard while view and runner exist.
    StationPresenter presenter{view, runner, config, std::unique_ptr<SessionGuard>(guard), [this] { return now; }};
};

TEST_F(StationPresenterTest, StartAsksOnceThenWatchesTheGivenPortsWithTheLog) {
    EXPECT_TRUE(view.controls.startEnabled);
    EXPECT_FALSE(view.controls.stopEnabled);
    presenter.startClick();
    EXPECT_EQ(view.asked, std::vector<std::string>{cSaveQuestion});
    ASSERT_EQ(runner.starts, 1);
    EXPECT_TRUE(runner.options.watch);
    EXPECT_EQ(runner.options.ports, config.ports);
    EXPECT_EQ(runner.options.logPath, "/tmp/results.csv");
    // The worker's command is kept without a port, and argv() puts the port in for each run. One
    // command therefore serves every converter the station finds.
    EXPECT_EQ(runner.worker.argv("ttyUSB0"),
              (std::vector<std::string>{config.updater, "--port", "ttyUSB0", "--yes", "--json"}));
    EXPECT_FALSE(view.controls.startEnabled);
    EXPECT_TRUE(view.controls.stopEnabled);
    EXPECT_FALSE(view.controls.modeEnabled);
    presenter.startClick(); // Start is done until the station ends
    // The mode is locked while the station is on: the choice must change neither the running
    // options nor the control, hence verify still false below.
    presenter.verifyChosen();
    EXPECT_EQ(runner.starts, 1);
    EXPECT_EQ(view.asked.size(), 1u);
    EXPECT_FALSE(view.controls.verify);
}

TEST_F(StationPresenterTest, NoOnTheConfirmationStartsNothing) {
    view.answer = false;
    presenter.startClick();
    EXPECT_EQ(view.asked.size(), 1u);
    // The question comes before the runner is touched, so a refusal leaves nothing to undo and
    // Start stays enabled for another try.
    EXPECT_EQ(runner.starts, 0);
    EXPECT_TRUE(view.controls.startEnabled);
    EXPECT_FALSE(presenter.stationRunning());
}

TEST(StationPresenterStart, VerifyAndAnImageFileAskNothingAndReachTheWorker) {
    struct Case {
        bool verify;
        bool internal;
        std::string file;
        std::vector<std::string> argv;
    };
    // Two rules are crossed here: verify puts its subcommand first and drops --yes, and an image
    // file is passed on only in internal mode. The last case chooses a file all the same, to show
    // that the path is then ignored.
    const Case cases[] = {
        {true, false, "", {"u", "verify", "--port", "p", "--json"}},
        {true, true, "/i/x.hex", {"u", "verify", "--port", "p", "--json", "--file", "/i/x.hex"}},
        {false, true, "/i/x.hex", {"u", "--port", "p", "--yes", "--json", "--file", "/i/x.hex"}},
        {false, false, "/i/x.hex", {"u", "--port", "p", "--yes", "--json"}}, // no file outside internal mode
    };
    for (const Case& c : cases) {
        FakeView view;
        FakeRunner runner;
        StationWindowConfig config = configFor("u");
        config.internalMode = c.internal;
        StationPresenter presenter(view, runner, config);
        presenter.shown();
        EXPECT_EQ(view.controls.fileVisible, c.internal);
        if (c.verify)
            presenter.verifyChosen();
        view.fileToChoose = c.file;
        // Clicked in every case, also where the file control is hidden, so the rule is checked in
        // the presenter and not just in what the window shows.
        presenter.fileClick();
        presenter.startClick();
        // A question is expected only for an update without a usable image file. The third case
        // has a file in internal mode: 0 questions. The fourth has the same file outside it, so
        // size_t(!false) gives 1.
        EXPECT_EQ(view.asked.size(), c.file.empty() || !c.internal ? size_t(!c.verify) : 0u) << c.file;
        EXPECT_EQ(runner.worker.argv("p"), c.argv);
        EXPECT_EQ(runner.options.verify, c.verify);
    }
}

TEST_F(StationPresenterTest, PortsBecomeTilesInPortOrderAndLeaveWhenUnplugged) {
    presenter.startClick();
    row("ttyUSB2", RowState::waiting);
    row("ttyUSB10", RowState::waiting);
    row("ttyUSB1", RowState::running, 5);
    // The number in the name decides, not the characters: a plain string comparison would put
    // ttyUSB10 before ttyUSB2. The rows came as 2, 10, 1, so the order of arrival is not kept
    // either.
    EXPECT_EQ(view.ports(), (std::vector<std::string>{"ttyUSB1", "ttyUSB2", "ttyUSB10"}));
    EXPECT_EQ(view.tiles[0].serial, "FTttyUSB1");
    EXPECT_EQ(view.tiles[0].state, "updating");
    EXPECT_EQ(view.tiles[0].tone, TileTone::busy);
    EXPECT_EQ(view.tiles[0].elapsed, "0:42");
    EXPECT_EQ(view.tiles[0].accessibleText(), "ttyUSB1: updating, 5 %");
    EXPECT_TRUE(view.ticking);

    row("ttyUSB1", RowState::updated, 100, "done");
    // The two waiting tiles are still there; ticking follows the running runs, not the number of
    // tiles.
    EXPECT_FALSE(view.ticking);
    // The same end again, now with the row gone: the tile leaves, but the run was counted when its
    // end was first told.
    row("ttyUSB1", RowState::updated, 100, "done", true);
    row("ttyUSB10", RowState::failed, 0, "no logger");
    row("ttyUSB10", RowState::failed, 0, "no logger", true);
    EXPECT_EQ(view.ports(), std::vector<std::string>{"ttyUSB2"});
    // The next plug of the converter is a new run, counted again.
    row("ttyUSB1", RowState::running);
    row("ttyUSB1", RowState::updated, 100, "done");
    // ttyUSB1 ended two runs, each told after a running row or as a new port, which makes 2.
    // ttyUSB10 failed once although its end was told twice, which makes 1.
    EXPECT_EQ(view.counters.updated, 2);
    EXPECT_EQ(view.counters.failed, 1);

    // Unplugged during its run: the run's end comes with the removal, told twice, counted once.
    row("ttyUSB2", RowState::running, 30);
    row("ttyUSB2", RowState::failed, 30, "hang-up", true);
    row("ttyUSB2", RowState::failed, 30, "hang-up", true);
    EXPECT_EQ(view.ports(), std::vector<std::string>{"ttyUSB1"});
    EXPECT_EQ(view.counters.failed, 2);
    // Two updated and two failed runs: 2 / (2 + 2) is 50.0 %. The second removal of ttyUSB2 finds
    // no tile and must change neither the list nor the counts.
    EXPECT_EQ(view.counters.yield, "50.0 %");
}

TEST(StationPresenterEnd, ARunsEndIsShownInWordsColourAndCounts) {
    struct Case {
        RowState state;
        bool verify;
        const char* words;
        TileTone tone;
        const char* result;
        StationCounters counters;
    };
    // The counters stand in the order updated, failed, verified, differs, yield, average time.
    // With only bad ends the yield is 0.0 % and the average a dash; a cancelled run leaves both
    // texts empty, because nothing was counted.
    const Case cases[] = {
        {RowState::updated, false, "updated", TileTone::passed, "Update done", {1, 0, 0, 0, "100 %", "1:15"}},
        {RowState::failed, false, "failed", TileTone::failed, "Error 44", {0, 1, 0, 0, "0.0 %", "-"}},
        {RowState::cancelled,
         false,
         "cancelled",
         TileTone::warning,
         "Process cancelled! (the logger can be updated again)",
         {0, 0, 0, 0, "", ""}},
        {RowState::verified, true, "verified", TileTone::passed, "verified", {0, 0, 1, 0, "100 %", "1:15"}},
        {RowState::differs, true, "differs", TileTone::failed, "differs - memory", {0, 0, 0, 1, "0.0 %", "-"}},
        {RowState::cancelled,
         true,
         "cancelled",
         TileTone::warning,
         "Process cancelled! (the logger can be verified again)",
         {0, 0, 0, 0, "", ""}},
    };
    for (const Case& c : cases) {
        FakeView view;
        FakeRunner runner;
        StationPresenter presenter(view, runner, configFor("u"));
        presenter.shown();
        if (c.verify)
            presenter.verifyChosen();
        presenter.startClick();
        RowUpdate update;
        update.port = "COM3";
        update.verify = c.verify;
        update.state = RowState::running;
        update.stateName = c.verify ? "verifying" : "updating";
        // 75 seconds are set for every case, so the dash after a failure shows that failed runs
        // are left out of the average, not that their duration was unknown.
        update.record.durationSeconds = 75;
        runner.handlers.row(update);
        update.state = c.state;
        update.stateName = rowStateName(c.state);
        // A cancelled run has the same raw result in both modes. The words in brackets about
        // updating or verifying again are added by the presenter, which has to look at the verify
        // flag for them.
        update.record.result = c.state == RowState::cancelled ? "Process cancelled!"
                               : c.state == RowState::updated ? "Update done"
                               : c.state == RowState::failed  ? "Error 44"
                               : c.state == RowState::differs ? "differs - memory"
                                                              : "verified";
        runner.handlers.row(update);
        runner.handlers.row(update); // told twice, counted once
        // All three rows are delivered together, so the presenter has to cope with a run that
        // starts and ends within one turn of the event loop.
        view.deliver();
        ASSERT_EQ(view.tiles.size(), 1u);
        EXPECT_EQ(view.tiles[0].state, c.words);
        EXPECT_EQ(view.tiles[0].tone, c.tone);
        EXPECT_EQ(view.tiles[0].result, c.result);
        EXPECT_EQ(view.counters, c.counters) << c.words;
    }
}

TEST_F(StationPresenterTest, YieldAndAverageOverTheRunsSinceStart) {
    presenter.startClick();
    for (const char* port : {"a1", "a2", "a3"}) {
        row(port, RowState::running);
        row(port, RowState::updated, 100, "ok");
    }
    row("a4", RowState::failed, 0, "Error 44");
    row("a5", RowState::cancelled, 0, "Process cancelled!"); // the operator's, not the logger's
    // The cancelled run is in neither part of the fraction: 3 / (3 + 1) gives 75.0 %, where
    // counting it would give 60.0 %. Three runs of 75 s average 1:15.
    EXPECT_EQ(view.counters, (StationCounters{3, 1, 0, 0, "75.0 %", "1:15"}));

    // A new Start counts from nothing.
    presenter.stopClick();
    // Start does nothing until the station has ended, so without this line the counters and tiles
    // below would still be the old ones.
    stationEnds();
    presenter.startClick();
    EXPECT_EQ(view.counters, StationCounters{});
    EXPECT_TRUE(view.tiles.empty());
}

TEST_F(StationPresenterTest, StopCancelsThroughTheStationAndStartWorksAgainOnceItEnded) {
    presenter.startClick();
    row("ttyUSB0", RowState::running, 40);
    // The first 31 characters cover the number of runs and the start of the next sentence; the
    // rest of the status may change without touching this test.
    EXPECT_EQ(view.controls.status.substr(0, 31), "Started: 1 run in progress. Eve");
    presenter.stopClick();
    // Told at the click, before any row changes, so the operator sees that Stop was taken while
    // the runs are still ending.
    EXPECT_EQ(view.controls.status, "Stopping: 1 run cancelling.");
    EXPECT_EQ(runner.stops, 1);
    EXPECT_FALSE(view.controls.stopEnabled);
    EXPECT_FALSE(view.controls.startEnabled); // not before the runs have ended
    presenter.stopClick();
    EXPECT_EQ(runner.stops, 1);
    row("ttyUSB0", RowState::cancelling, 40);
    row("ttyUSB0", RowState::cancelled, 40, "Process cancelled!");
    stationEnds();
    EXPECT_TRUE(view.controls.startEnabled);
    EXPECT_EQ(view.controls.status, "Stopped.");
    // The tile outlives the station's end, so the operator can still read the result; the next
    // Start clears it.
    EXPECT_NE(view.tiles.at(0).result.find("can be updated again"), std::string::npos);
    presenter.startClick();
    EXPECT_EQ(runner.starts, 2);
}

// A converter whose port another program took is told in the status while the station
// watches, escaped, and leaves it once it has a port again or the station has stopped.
TEST_F(StationPresenterTest, TheStatusTellsOfAConverterWithoutAPort) {
    presenter.startClick();
    const std::string started = view.controls.status;
    // Checked first because calling an empty handler would throw and hide the real reason for the
    // failure.
    ASSERT_TRUE(runner.handlers.claimed);
    const std::string claimed = "The converter 0403:6001 (serial A1\x1B[2J) on USB 1-1 is plugged in but has no "
                                "serial port: brltty, the braille display service, has claimed it.";
    runner.handlers.claimed(claimed);
    view.deliver();
    // The ESC character in the serial number must not reach the status raw, so the expected text
    // goes through shownText() as well. The notice is added after the usual status and does not
    // replace it.
    EXPECT_EQ(view.controls.status, started + " " + shownText(claimed));
    runner.handlers.claimed("");
    view.deliver();
    EXPECT_EQ(view.controls.status, started);

    runner.handlers.claimed(claimed);
    view.deliver();
    // The notice is still standing when the station is stopped, so the last check proves that a
    // new start drops it without being told to.
    presenter.stopClick();
    stationEnds();
    presenter.startClick();
    EXPECT_EQ(view.controls.status, started) << "a new start has not looked yet";
}

TEST_F(StationPresenterTest, AStationThatCannotStartSaysWhy) {
    presenter.startClick();
    stationEnds("cannot open the results log \"/tmp/results.csv\": Permission denied");
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("Permission denied"), std::string::npos);
    // A failed start also arrives as the station's end, so the controls go back as after a Stop
    // and the operator can try again.
    EXPECT_TRUE(view.controls.startEnabled);
}

// A run's record that is not in the results log: a warning in sight with the reason and the
// record, counting the records lost, until the next Start.
TEST_F(StationPresenterTest, ALostRecordStaysInSightUntilTheNextStart) {
    const std::string full = "cannot append to the results log \"/tmp/results.csv\": No space left on device";
    presenter.startClick();
    EXPECT_EQ(view.warning, "");
    runner.handlers.recordLost(full, "A,ttyUSB0,updated");
    view.deliver();
    // The text has three parts: the number of lost records, the reason, and the record itself, so
    // that it can be written down by hand.
    EXPECT_EQ(view.warning, "1 run's record is not in the results log: " + full + ". Not logged: A,ttyUSB0,updated");
    runner.handlers.recordLost("cannot open the results log \"/tmp/results.csv\": Is a directory", "B,ttyUSB1,failed");
    view.deliver();
    const std::string second = "2 runs' records are not in the results log: cannot open the results log "
                               "\"/tmp/results.csv\": Is a directory. Not logged: B,ttyUSB1,failed";
    // The number adds up, but reason and record are those of the latest loss: the second message
    // replaces the first and is not appended to it.
    EXPECT_EQ(view.warning, second);

    presenter.stopClick();
    stationEnds();
    EXPECT_EQ(view.warning, second);
    presenter.startClick();
    EXPECT_EQ(view.warning, "");
}

TEST_F(StationPresenterTest, CloseDuringRunsAsksAndClosesOnceTheStationHasEnded) {
    EXPECT_TRUE(presenter.closeRequested()); // idle: goes at once
    presenter.startClick();
    row("ttyUSB0", RowState::running, 10);
    view.answer = false;
    // False tells the window to stay open. After a No the station has to go on untouched, hence no
    // stop below.
    EXPECT_FALSE(presenter.closeRequested());
    EXPECT_EQ(view.asked.back(), cCloseQuestion);
    EXPECT_EQ(runner.stops, 0);

    view.answer = true;
    // Still false after a Yes: the window has to live until the station has ended, and the
    // presenter then closes it through closeWindow().
    EXPECT_FALSE(presenter.closeRequested());
    EXPECT_EQ(runner.stops, 1);
    const size_t questions = view.asked.size();
    EXPECT_FALSE(presenter.closeRequested()); // while it ends: nothing more
    EXPECT_EQ(view.asked.size(), questions);
    row("ttyUSB0", RowState::cancelled, 10, "Process cancelled!");
    // The last run's end is not enough, since the station itself is still on; only its ended
    // handler lets the window go.
    EXPECT_EQ(view.closes, 0);
    stationEnds();
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(presenter.closeRequested());
}

TEST_F(StationPresenterTest, CloseWhileWatchingWithoutRunsStopsWithoutAQuestion) {
    presenter.startClick();
    row("ttyUSB0", RowState::updated, 100, "ok");
    const size_t questions = view.asked.size();
    // The question is about unfinished runs, and here none is running. The close is still put off,
    // because the watching station has to be stopped first.
    EXPECT_FALSE(presenter.closeRequested());
    EXPECT_EQ(view.asked.size(), questions);
    EXPECT_EQ(runner.stops, 1);
    stationEnds();
    EXPECT_EQ(view.closes, 1);
}

TEST_F(StationPresenterTest, TheSessionMayEndOnlyWithoutRunsAndItsEndStopsAndWaits) {
    presenter.startClick();
    EXPECT_TRUE(presenter.sessionEndAllowed());
    row("ttyUSB0", RowState::running, 10);
    EXPECT_FALSE(presenter.sessionEndAllowed());
    // Stops and waits within this one call, unlike a close: when the session ends, the event loop
    // cannot be counted on for another turn to deliver the station's end.
    presenter.sessionEnding();
    EXPECT_EQ(runner.stops, 1);
    EXPECT_EQ(runner.waits, 1);
}

// The window holds the session from the first run's start until the last run has ended; it
// goes on where the system holds nothing.
TEST_F(StationPresenterTest, TheSessionIsHeldWhileAnyRunGoesOn) {
    guard->unavailable = "no login manager";
    presenter.startClick();
    row("ttyUSB0", RowState::waiting);
    EXPECT_TRUE(guard->calls.empty());
    row("ttyUSB0", RowState::running, 1);
    row("ttyUSB1", RowState::running, 1);
    row("ttyUSB0", RowState::updated, 100, "ok");
    // Two runs overlap and the first has ended, yet there is one hold and no release: the hold
    // belongs to the station's running runs together, not to each of them.
    EXPECT_EQ(guard->calls, std::vector<std::string>{"hold Updating the firmware of the loggers at the station"});
    EXPECT_TRUE(view.ticking);
    row("ttyUSB1", RowState::failed, 40, "Error 44");
    EXPECT_FALSE(guard->held);
    row("ttyUSB1", RowState::running, 1); // plugged in again
    EXPECT_TRUE(guard->held);
    presenter.stopClick();
    row("ttyUSB1", RowState::cancelled, 1, "Process cancelled!");
    stationEnds();
    // One hold for the two overlapping runs and one for the run after the new plug.
    EXPECT_EQ(guard->holds, 2);
    EXPECT_FALSE(guard->held);

    presenter.verifyChosen();
    presenter.startClick();
    row("ttyUSB0", RowState::running, 1);
    EXPECT_EQ(guard->calls.back(), "hold Verifying the firmware of the loggers at the station");
}

TEST(StationPresenterLife, AGuardHeldWhenTheWindowGoesIsGivenBack) {
    FakeView view;
    FakeRunner runner;
    std::vector<std::string> calls;
    // The guard dies with the presenter, so its calls are copied out in the destructor to a vector
    // that outlives both. Inside the struct, calls is the base's member and not the test's
    // variable.
    struct Guard : RecordingSessionGuard {
        explicit Guard(std::vector<std::string>& kept) : kept_(kept) {}
        ~Guard() override { kept_ = calls; }
        std::vector<std::string>& kept_;
    };
    {
        StationPresenter presenter(view, runner, configFor("u"), std::make_unique<Guard>(calls));
        presenter.startClick();
        runner.handlers.row(startedRow("ttyUSB0"));
        view.deliver();
    }
    // The copy is made before the base's destructor runs, so the release has to come from an
    // explicit call and not from the guard's destruction.
    EXPECT_EQ(calls, (std::vector<std::string>{"hold Updating the firmware of the loggers at the station", "release"}));
}

TEST_F(StationPresenterTest, TicksMoveRunningTilesOnlyAndReportAndLogOpen) {
    presenter.startClick();
    row("ttyUSB0", RowState::running, 10);
    row("ttyUSB1", RowState::updated, 100, "ok");
    const int updates = view.updates;
    now += 1s;
    presenter.tick();
    // Of the two tiles only the running one is redrawn, from 0:42 to 0:43. The other keeps the
    // 1:15 fixed by its end time.
    EXPECT_EQ(view.updates, updates + 1);
    EXPECT_EQ(view.tiles[0].elapsed, "0:43");
    EXPECT_EQ(view.tiles[1].elapsed, "1:15");
    presenter.tick(); // nothing moved: nothing drawn
    EXPECT_EQ(view.updates, updates + 1);

    presenter.tileActivated(1);
    EXPECT_EQ(view.reportTitle, "ttyUSB1 \u2014 report");
    EXPECT_EQ(view.reportLines, (std::vector<std::string>{"12:00:01 Connecting", "12:00:02 ok"}));
    // Activating a tile can name an index the list no longer has; the unchanged title shows that
    // no report was opened for it.
    presenter.tileActivated(7); // no such tile
    EXPECT_EQ(view.reportTitle, "ttyUSB1 \u2014 report");

    view.openSucceeds = false;
    presenter.openLogClick();
    EXPECT_EQ(view.opened, "/tmp/results.csv");
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("no program for it"), std::string::npos);
}

// What came from outside reaches the tiles, their accessible text and the report escaped; the
// markup a window could take for its own is left to the window, which shows plain text.
TEST_F(StationPresenterTest, TextsFromOutsideReachTheTilesAndTheReportEscaped) {
    // Three control characters: ESC, U+009B in its two UTF-8 bytes, and a carriage return. The two
    // bytes C2 9B become one \x9B, so characters are escaped and not bytes, while the angle
    // brackets stay as they are.
    const std::string hostile = "<b>PASSED</b>\x1B[2J\xC2\x9B\r";
    const std::string shown = "<b>PASSED</b>\\x1B[2J\\x9B\\x0D";
    presenter.startClick();
    RowUpdate update = startedRow(hostile);
    update.usb.serialNumber = hostile;
    update.state = RowState::failed;
    update.stateName = "failed";
    update.record.classBefore = hostile;
    update.record.versionBefore = "1.14";
    update.record.result = hostile;
    update.reportLines = {"12:00:01 Start at serial port \"" + hostile + "\""};
    // Sent directly and not through row(), which would put its own prefix before the serial number
    // and its own lines into the report.
    runner.handlers.row(update);
    view.deliver();
    ASSERT_EQ(view.tiles.size(), 1u);
    const TileView& tile = view.tiles[0];
    EXPECT_EQ(tile.port, shown);
    EXPECT_EQ(tile.serial, shown);
    EXPECT_EQ(tile.logger, shown + " 1.14");
    EXPECT_EQ(tile.result, shown);
    EXPECT_EQ(tile.accessibleText(), shown + ": failed, " + shown);
    presenter.tileActivated(0);
    EXPECT_EQ(view.reportTitle, shown + " \u2014 report");
    EXPECT_EQ(view.reportLines, std::vector<std::string>{"12:00:01 Start at serial port \"" + shown + "\""});
}

TEST(StationPresenterLife, WhatTheStationPostsAfterTheWindowWentIsDropped) {
    FakeView view;
    FakeRunner runner;
    {
        StationPresenter presenter(view, runner, configFor("u"));
        presenter.startClick();
        // Left undelivered on purpose: the task is still in the view's queue when the presenter is
        // destroyed at the end of this block.
        runner.handlers.row(startedRow("ttyUSB0"));
    }
    EXPECT_EQ(runner.stops, 1); // a station still running is stopped and waited for
    EXPECT_EQ(runner.waits, 1);
    // The task now runs without its presenter. It has to notice that and do nothing; reaching for
    // the presenter would be a use after its destruction.
    view.deliver();
    EXPECT_TRUE(view.tiles.empty());
}

// The view with the real station's thread posting to it; the test's thread is the window's.
class ThreadedView : public FakeView {
public:
    void post(std::function<void()> task) override {
        // posted is shared with the station's thread here. The inherited deliver() takes no lock,
        // so tests with this view run their tasks through runUntil().
        std::lock_guard<std::mutex> lock(mutex_);
        posted.push_back(std::move(task));
        arrived_.notify_all();
    }
    // Runs what is posted until done() holds; false when it did not within timeout.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
        // One deadline for the whole call: a steady flow of tasks does not start the timeout anew.
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!arrived_.wait_until(lock, until, [this] { return !posted.empty(); }))
                return false;
            auto task = std::move(posted.front());
            posted.pop_front();
            // Released before the task runs, because the task may post again and this mutex cannot
            // be locked twice by one thread. The station's thread can also go on posting
            // meanwhile.
            lock.unlock();
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
};

// A converter unplugged while its run goes on: the station tells the run's end together with
// the removal of its row. The tile leaves, the run is counted and logged.
TEST(StationPresenterOnTheStation, ARunWhosePortLeftDuringItIsCounted) {
    TempDir dir;
    SimulatedLogger logger(loggerSettings());
    const std::string link = dir.file("ttyGONE");
    // The station is given the link and not the logger's real port, so removing the link looks
    // like an unplug while the simulated logger goes on answering.
    std::filesystem::create_symlink(logger.port(), link);
    StationWindowConfig config = configFor(LUMBRA_CLI_PATH, {link});
    config.logPath = dir.file("results.csv");
    ThreadedView view;
    const auto runner = threadStationRunner();
    StationPresenter presenter(view, *runner, config);
    presenter.shown();
    presenter.startClick();

    // The open port outlives its name: the run goes on to its end after the link is gone.
    ASSERT_TRUE(view.runUntil([&] { return !view.tiles.empty() && view.tiles[0].progress > 0; }, 60s));
    std::filesystem::remove(link);
    // The tile leaves only with the row's removal, and the run's end is told along with it, so the
    // counts can be read right after this wait.
    ASSERT_TRUE(view.runUntil([&] { return view.tiles.empty(); }, 60s));
    EXPECT_EQ(view.counters.updated, 1);
    EXPECT_EQ(view.counters.failed, 0);
    EXPECT_EQ(view.counters.yield, "100 %");

    presenter.stopClick();
    // The log is read only after the station has ended, when nothing writes to it any more.
    ASSERT_TRUE(view.runUntil([&] { return !presenter.stationRunning(); }, 30s));
    std::ifstream log(config.logPath);
    int lines = 0;
    for (std::string line; std::getline(log, line);)
        ++lines;
    EXPECT_EQ(lines, 2); // the header and the run
}

// The results log replaced by a folder while a run goes on: the run's record cannot be
// written, and the station's thread tells the window, which warns.
TEST(StationPresenterOnTheStation, ARecordTheLogCannotTakeIsAWarning) {
    TempDir dir;
    // Sleeps far longer than any wait in this test, so the run can end only by being cancelled.
    // With exec the sleep takes the shell's place, and no child process is left behind.
    const std::string worker = dir.write("worker", "#!/bin/sh\nexec sleep 600\n");
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    const std::string port = dir.write("ttyHELD", "");
    StationWindowConfig config = configFor(worker, {port});
    config.logPath = dir.file("results.csv");
    ThreadedView view;
    const auto runner = threadStationRunner();
    StationPresenter presenter(view, *runner, config);
    presenter.shown();
    presenter.startClick();
    // The run has to be going before the log is replaced; otherwise the station could fail at its
    // start and there would be no record to lose.
    ASSERT_TRUE(view.runUntil([&] { return presenter.runsOn() == 1; }, 60s));

    // Done before Stop, because the cancelled run's record is what meets the folder. The file has
    // to go first, since a directory cannot be created under a name already in use.
    std::filesystem::remove(config.logPath);
    std::filesystem::create_directory(config.logPath);
    presenter.stopClick();
    ASSERT_TRUE(view.runUntil([&] { return !presenter.stationRunning(); }, 60s));
    // The reason is built with strerror(), so the test follows the platform's own wording for
    // opening a folder as a file.
    EXPECT_NE(view.warning.find("1 run's record is not in the results log: cannot open the results log \"" +
                                config.logPath + "\": " + std::strerror(EISDIR) + ". Not logged: "),
              std::string::npos)
        << view.warning;
    // The record is a line of fields with commas between them; with a comma on each side the port
    // is matched as a whole field.
    EXPECT_NE(view.warning.find("," + port + ","), std::string::npos) << view.warning;
    // The station ran: the record's lines on its stderr are no failure to start.
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_EQ(view.controls.status, "Stopped.");
}

TEST(StationWindowArgs, ParsesItsOptionsAndNamesTheUpdaterBesideItself) {
    StationWindowConfig config;
    // An empty optional means success, and otherwise it holds the text to show. --port and its
    // short form -p add to one list in the order given.
    EXPECT_FALSE(parseStationWindowArgs({"--port", "ttyUSB0", "-p", "COM3", "--log", "r.jsonl", "--verify"}, config));
    EXPECT_EQ(config.ports, (std::vector<std::string>{"ttyUSB0", "COM3"}));
    EXPECT_EQ(config.logPath, "r.jsonl");
    EXPECT_TRUE(config.verify);
    const auto error = parseStationWindowArgs({"--bogus"}, config);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("--bogus"), std::string::npos);
    EXPECT_NE(error->find("Usage: lumbra-station"), std::string::npos);

    EXPECT_EQ(updaterBeside("/usr/bin/lumbra-station"), "/usr/bin/lumbra-update-cli");
    // Both kinds of separator and the .exe ending are handled from the text of the path, whatever
    // platform the test runs on. A name without a folder gives a name without a folder.
    EXPECT_EQ(updaterBeside("C:\\Program Files\\Lumbra\\lumbra-station.exe"),
              "C:\\Program Files\\Lumbra\\lumbra-update-cli.exe");
    EXPECT_EQ(updaterBeside("lumbra-station"), "lumbra-update-cli");
}

} // namespace

} // namespace lumbra
