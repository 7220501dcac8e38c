#include "station/Station.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <tuple>

#include "base/OutsideText.h"
#include "cmdline/CommandLine.h"
#include "station/StationLog.h"
#include "station/StationView.h"
#include "station/Terminal.h"
#include "station/WorkerProtocol.h"
#include "station/Workers.h"

namespace lumbra {

namespace {

// Redraw period of the live table (its elapsed times), and rescan period of the port list
// where no port events can be had or ports are given by name.
constexpr int cTickMs = 1000;

using SteadyClock = std::chrono::steady_clock;

// What a window shows of a running row besides its state: the progress and the logger.
auto shownOfRun(const StationRow& row) {
    const RunRecord& r = row.record;
    return std::make_tuple(row.progress, r.classBefore, r.versionBefore, r.classAfter, r.versionAfter);
}

// A worker the station still waits for: its row's run goes on and the station has not ended it.
bool awaitsWorker(const StationRow& row) {
    return (row.state == RowState::running || row.state == RowState::cancelling) && row.endedBy == WorkerEnding::none;
}

StationView::Mode viewMode(const StationOptions& options, const StationSetup& setup) {
    if (options.json)
        return StationView::Mode::json;
    return setup.terminal ? StationView::Mode::table : StationView::Mode::lines;
}

class Station {
public:
    Station(const StationOptions& options, StationSetup& setup, std::unique_ptr<ResultsLog> log,
            std::unique_ptr<Workers> workers)
        : options_(options), setup_(setup), log_(std::move(log)),
          view_(*setup.out, viewMode(options, setup), setup.columns, setup.worker.verify),
          workers_(std::move(workers)) {
        if (setup_.stop)
            setup_.stop->onRequest([this] { workers_->wake(); });
    }
    ~Station() {
        if (setup_.stop)
            setup_.stop->onRequest(nullptr);
        if (events_)
            events_->notify(nullptr);
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    int run();

private:
    std::vector<std::string> selectedPorts();
    void addRow(const std::string& port);
    void refreshPorts();
    void tellClaimedConverters(PortSource& source);
    void startWaiting();
    void startRow(StationRow& row);
    void interruptAll();
    void endAllAtOnce();
    void endSilentWorkers();
    void endWorker(StationRow& row, WorkerEnding why);
    void handle(const WorkerEvent& event);
    void takeOutLine(StationRow& row, const std::string& line);
    void finish(StationRow& row, const WorkerEvent& ended);
    void endRun(StationRow& row);
    void logRun(const RunRecord& run);
    void changed(StationRow& row);
    void dropGoneRows();
    void drainPortEvents();
    StationRow* rowOfWorker(int worker);
    size_t running() const;
    bool allFinished() const;
    bool done() const;
    int waitTimeout(bool rescan) const;
    std::optional<SteadyClock::time_point> firstSilenceDeadline() const;
    int exitStatus() const;

    const StationOptions& options_;
    StationSetup& setup_;
    std::unique_ptr<ResultsLog> log_;
    StationView view_;
    std::unique_ptr<Workers> workers_;
    std::unique_ptr<PortEventSource> ownEvents_;
    PortEventSource* events_ = nullptr;
    std::vector<StationRow> rows_;
    std::set<std::string> toldClaims_; // the converters without a port told so far
    bool interrupted_ = false;
    bool cancelledRuns_ = false;
    int updated_ = 0;
    int notUpdated_ = 0;
    int lostRecords_ = 0;
};

std::vector<std::string> Station::selectedPorts() {
    std::vector<std::string> present;
    if (!options_.ports.empty()) {
        for (const std::string& port : options_.ports)
            if (portPresent(port))
                present.push_back(port);
        return present;
    }
    PortSource& source = setup_.ports ? *setup_.ports : defaultPortSource();
    tellClaimedConverters(source);
    if (!options_.allUsb)
        return vcpPortNames(source);
    for (const SerialPortEntry& entry : source.ports())
        if (setup_.usbLookup(entry.portName))
            present.push_back(entry.portName);
    return present;
}

// A converter that has no port (another program took it) is told once for as long as it
// stays so: it would never get a row.
void Station::tellClaimedConverters(PortSource& source) {
    const std::vector<ClaimedConverter> claimed = source.claimedConverters();
    std::set<std::string> now;
    for (const ClaimedConverter& converter : claimed) {
        const std::string text = claimedConverterText(converter);
        if (!toldClaims_.count(text))
            view_.message(cStationProgram + ": " + shownText(text));
        now.insert(text);
    }
    if (now != toldClaims_ && setup_.onClaimedConverters)
        setup_.onClaimedConverters(claimedConvertersText(claimed));
    toldClaims_ = std::move(now);
}

void Station::addRow(const std::string& port) {
    StationRow row;
    row.port = port;
    row.usb = setup_.usbLookup(port).value_or(UsbIdentity{});
    rows_.push_back(std::move(row));
}

// Adds a row for each port that arrived; a port that disappeared takes its finished row
// with it (a running one goes once its run has ended), so its next arrival updates again.
void Station::refreshPorts() {
    const std::vector<std::string> present = selectedPorts();
    for (StationRow& row : rows_)
        row.portGone = std::find(present.begin(), present.end(), row.port) == present.end();
    for (const std::string& port : present) {
        if (std::any_of(rows_.begin(), rows_.end(), [&](const StationRow& r) { return r.port == port; }))
            continue;
        addRow(port);
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const StationRow& a, const StationRow& b) { return naturalLess(a.port, b.port); });
        const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const StationRow& r) { return r.port == port; });
        changed(*it);
    }
    dropGoneRows();
}

void Station::dropGoneRows() {
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->portGone && finished(it->state)) {
            view_.rowRemoved(*it);
            if (setup_.onRowChange)
                setup_.onRowChange(*it);
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
}

void Station::startWaiting() {
    for (StationRow& row : rows_) {
        if (interrupted_)
            return;
        if (row.state != RowState::waiting || row.portGone)
            continue;
        if (options_.maxParallel > 0 && running() >= size_t(options_.maxParallel))
            return;
        startRow(row);
    }
}

void Station::startRow(StationRow& row) {
    resetRun(row);
    row.record.start = std::chrono::system_clock::now();
    row.startedAt = std::chrono::steady_clock::now();
    std::string error;
    const auto worker = workers_->start(setup_.worker.argv(row.port), error);
    if (!worker) {
        row.record.result = error;
        row.state = RowState::failed;
        endRun(row);
        return;
    }
    row.worker = *worker;
    row.pid = workers_->processId(*worker);
    row.lastHeard = SteadyClock::now();
    row.state = RowState::running;
    row.verify = setup_.worker.verify;
    changed(row);
}

void Station::interruptAll() {
    interrupted_ = true;
    for (StationRow& row : rows_) {
        if (row.state == RowState::running) {
            cancelledRuns_ = true;
            workers_->interrupt(row.worker);
            row.state = RowState::cancelling;
            changed(row);
        } else if (row.state == RowState::waiting) {
            row.state = RowState::notStarted;
            row.record.result = "not started";
            changed(row);
        }
    }
}

// A second interrupt: the workers still cancelling (one that ignores its cancel, or stopped)
// are ended at once; their runs end cancelled.
void Station::endAllAtOnce() {
    for (StationRow& row : rows_)
        if (awaitsWorker(row))
            endWorker(row, WorkerEnding::atOnce);
}

// A worker silent past its limit has stopped answering (stopped, hung): it is ended, and its
// row fails once its end has come.
void Station::endSilentWorkers() {
    const auto now = SteadyClock::now();
    for (StationRow& row : rows_)
        if (awaitsWorker(row) && now - row.lastHeard >= setup_.workerSilenceLimit)
            endWorker(row, WorkerEnding::silent);
}

void Station::endWorker(StationRow& row, WorkerEnding why) {
    row.endedBy = why;
    workers_->kill(row.worker);
}

StationRow* Station::rowOfWorker(int worker) {
    for (StationRow& row : rows_)
        if (row.worker == worker && !finished(row.state))
            return &row;
    return nullptr;
}

void Station::handle(const WorkerEvent& event) {
    StationRow* row = rowOfWorker(event.id);
    if (!row)
        return;
    if (event.kind != WorkerEvent::Kind::ended)
        row->lastHeard = SteadyClock::now();
    switch (event.kind) {
    case WorkerEvent::Kind::out:
        for (const std::string& line : row->out.take(event.data))
            takeOutLine(*row, line);
        break;
    case WorkerEvent::Kind::err:
        for (std::string& line : row->err.take(event.data))
            row->lastError = std::move(line);
        break;
    case WorkerEvent::Kind::ended: finish(*row, event); break;
    }
}

void Station::takeOutLine(StationRow& row, const std::string& line) {
    const auto shown = shownOfRun(row);
    const auto object = takeWorkerLine(row, line);
    view_.workerLine(row, line, object ? &*object : nullptr);
    if (setup_.onRunProgress && shownOfRun(row) != shown)
        setup_.onRunProgress(row);
}

void Station::finish(StationRow& row, const WorkerEvent& ended) {
    if (const auto rest = row.out.rest())
        takeOutLine(row, *rest);
    if (const auto rest = row.err.rest())
        row.lastError = *rest;
    takeWorkerEnd(row, ended);
    endRun(row);
    row.worker = -1;
    row.pid = -1;
    dropGoneRows();
}

// The run on row has ended in its final state: it is counted, logged and shown.
void Station::endRun(StationRow& row) {
    RunRecord& r = row.record;
    r.end = std::chrono::system_clock::now();
    row.endedAt = std::chrono::steady_clock::now();
    r.durationSeconds = std::chrono::duration<double>(row.endedAt - row.startedAt).count();
    if (succeeded(row.state))
        ++updated_;
    else
        ++notUpdated_;
    logRun(r);
    changed(row);
}

// A record that is not in the log is shown in full with the reason, and the exit status says so.
void Station::logRun(const RunRecord& run) {
    std::string error;
    if (!log_ || log_->append(run, error))
        return;
    ++lostRecords_;
    const std::string record = log_->line(run);
    view_.warning(*setup_.err, cStationProgram + ": " + error + "; the run's record is not in it: " + record);
    if (setup_.onRecordLost)
        setup_.onRecordLost(error, record);
}

void Station::changed(StationRow& row) {
    view_.rowChanged(row);
    if (setup_.onRowChange)
        setup_.onRowChange(row);
}

void Station::drainPortEvents() {
    bool change = false;
    while (const auto msg = events_->receive())
        change = change || isPortChange(*msg);
    if (change)
        refreshPorts();
}

size_t Station::running() const {
    return size_t(std::count_if(rows_.begin(), rows_.end(), [](const StationRow& r) {
        return r.state == RowState::running || r.state == RowState::cancelling;
    }));
}

bool Station::allFinished() const {
    return std::all_of(rows_.begin(), rows_.end(), [](const StationRow& r) { return finished(r.state); });
}

bool Station::done() const {
    return interrupted_ ? running() == 0 : !options_.watch && allFinished();
}

// The live table ticks while runs go on; a station without port events rescans; the wait
// ends by the first deadline of a silent worker.
int Station::waitTimeout(bool rescan) const {
    int timeout = (view_.mode() == StationView::Mode::table && running() > 0) || rescan ? cTickMs : -1;
    if (const auto deadline = firstSilenceDeadline()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
        const int ms = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    return timeout;
}

std::optional<SteadyClock::time_point> Station::firstSilenceDeadline() const {
    std::optional<SteadyClock::time_point> first;
    for (const StationRow& row : rows_)
        if (awaitsWorker(row))
            first = std::min(first.value_or(SteadyClock::time_point::max()), row.lastHeard + setup_.workerSilenceLimit);
    return first;
}

// A watching station ends only on Ctrl-C: its runs decide nothing else. A lost record
// outweighs every outcome: the log is not what a script reading it expects.
int Station::exitStatus() const {
    if (lostRecords_ > 0)
        return cStationRecordLost;
    if (cancelledRuns_ || (interrupted_ && !options_.watch))
        return cStationInterrupted;
    if (options_.watch || (notUpdated_ == 0 && updated_ > 0))
        return cStationAllUpdated;
    return cStationNotAllUpdated;
}

int Station::run() {
    bool eventsWake = false;
    if (options_.watch) {
        if (!setup_.events)
            ownEvents_ = defaultPortEvents();
        events_ = setup_.events ? setup_.events : ownEvents_.get();
        // A source without a descriptor wakes the wait; it watches before the first look at
        // the ports, so that no arrival in between is missed.
        eventsWake = events_->fd() < 0 && events_->notify([this] { workers_->wake(); });
        refreshPorts();
    } else {
        for (const std::string& port : options_.ports)
            addRow(port);
    }
    const int eventFd = events_ ? events_->fd() : -1;
    for (;;) {
        if (setup_.stop && setup_.stop->requested() && !interrupted_)
            interruptAll();
        startWaiting();
        view_.draw(rows_);
        if (done())
            break;
        std::vector<int> fds;
        if (eventFd >= 0 && !interrupted_)
            fds.push_back(eventFd);
        // Ports given by name are looked for on every tick too: the system announces no
        // arrival of a port that is no USB device (a pseudo-terminal, a built-in UART).
        const bool rescan =
            options_.watch && !interrupted_ && ((eventFd < 0 && !eventsWake) || !options_.ports.empty());
        const WorkerWait wait = workers_->wait(waitTimeout(rescan), fds);
        for (const WorkerEvent& event : wait.events)
            handle(event);
        if (wait.interrupted && interrupted_)
            endAllAtOnce();
        else if (wait.interrupted)
            interruptAll();
        endSilentWorkers();
        if (wait.resized)
            view_.setColumns(outputColumns());
        if (!wait.readyFds.empty() || (eventsWake && wait.woken && !interrupted_))
            drainPortEvents();
        if (rescan)
            refreshPorts();
    }
    const int status = exitStatus();
    view_.ended(rows_, updated_, notUpdated_, status);
    if (lostRecords_ > 0)
        *setup_.err << cStationProgram << ": " << recordsNotLogged(lostRecords_) << '\n';
    return status;
}

} // namespace

int runStation(const StationOptions& options, StationSetup& setup) {
    std::unique_ptr<ResultsLog> log;
    if (!options.logPath.empty()) {
        std::string error;
        log = ResultsLog::open(options.logPath, error);
        if (!log)
            return usageError(*setup.err, cStationProgram, error);
    }
    Station station(options, setup, std::move(log), startWorkers({setup.watchInterrupts, setup.terminal}));
    return station.run();
}

} // namespace lumbra
