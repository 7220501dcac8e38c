/*
 * Runs one updater process per serial port and keeps a row for each, from waiting through running
 * to a finished state. runStationCommand parses the options, asks for confirmation and calls
 * runStation, which opens the log and enters Station::run. That loop starts waiting rows, draws,
 * then waits for worker output, port events or an interrupt. Worker output is cut into lines, JSON
 * lines fill the row's record, and the summary line sets the outcome that finish applies once the
 * process has ended. Handlers look rows up afresh for each event, because adding, sorting or
 * erasing rows moves them.
 */
#include "cli/Station.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "base/JsonText.h"
#include "cli/CliOptions.h"
#include "cli/StationLog.h"
#include "cli/StationView.h"
#include "cli/Workers.h"
#include "engine/uExceptions1V0.h"
#include "engine/uRunFlags.h"
#include "ui/uRunControl.h"

namespace {

constexpr const char* cProgram = "lumbra-update-cli station";
// Redraw period of the live table (its elapsed times), and rescan period of the port list
// where no port events can be had.
constexpr int cTickMs = 1000;

constexpr const char* cExitStatusHelp =
    "Exit status: with --once 0 when every logger was updated, 1 when one or more were not; 2 for a usage "
    "error; 20 when Ctrl-C cancelled runs in progress (those loggers can be updated again). --watch ends on "
    "Ctrl-C with 0 when no run was in progress.";

// An empty answer, or anything but y or yes in upper or lower case, counts as no. The cast to
// unsigned char is needed because tolower is undefined for negative char values.
bool isYes(std::string answer) {
    for (char& c : answer)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

// The first "[name]" in a report text such as "Class 26151 [Lumbra]".
std::string bracketed(const std::string& text) {
    // In "Class 26151 [Lumbra]" open is 12 and close is 19, so six characters from index 13 give
    // "Lumbra". Without a '[' the second search starts at npos, finds nothing either, and the
    // result is empty.
    const size_t open = text.find('[');
    const size_t close = text.find(']', open);
    return open == std::string::npos || close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
}

// "ttyUSB0" becomes "/dev/ttyUSB0"; a name with a slash anywhere in it is used as given.
std::string devicePath(const std::string& port) {
    return port.find('/') == std::string::npos ? "/dev/" + port : port;
}

// Options and setup are held by reference and must outlive the station. A row gets at most one
// run, because no step sets a state back to waiting; in watch mode a port is updated again only
// through a new row.
class Station {
public:
    // --json takes precedence over the terminal, so the live table is not used with it.
    Station(const StationOptions& options, StationSetup& setup, std::unique_ptr<ResultsLog> log)
        : options_(options), setup_(setup), log_(std::move(log)),
          view_(*setup.out, options.json     ? StationView::Mode::json
                            : setup.terminal ? StationView::Mode::table
                                             : StationView::Mode::lines),
          workers_(startWorkers(setup.watchInterrupts)) {}

    int run();

private:
    std::vector<std::string> selectedPorts();
    void refreshPorts();
    void startWaiting();
    void startRow(StationRow& row);
    void interruptAll();
    void handle(const WorkerEvent& event);
    void takeLines(StationRow& row, std::string& pending, const std::string& data, bool isErr);
    void takeWorkerLine(StationRow& row, const std::string& line);
    void takeSummary(StationRow& row, const Json& summary);
    void finish(StationRow& row, const WorkerEvent& ended);
    void changed(StationRow& row);
    void dropGoneRows();
    void drainPortEvents();
    StationRow* rowOfWorker(int worker);
    size_t running() const;
    bool allFinished() const;

    const StationOptions& options_;
    StationSetup& setup_;
    std::unique_ptr<ResultsLog> log_;
    StationView view_;
    std::unique_ptr<Workers> workers_;
    std::unique_ptr<PortEventSource> ownEvents_;
    // Points to the setup's source or to ownEvents_, and stays null without --watch.
    PortEventSource* events_ = nullptr;
    std::vector<StationRow> rows_;
    bool interrupted_ = false;
    // Set when an interrupt meets a running worker, and kept even if that run still ends as
    // updated.
    bool cancelledRuns_ = false;
    // The two counters cover ended runs and workers that could not be started. A cancelled run
    // counts as not updated; a row marked notStarted is in neither.
    int updated_ = 0;
    int notUpdated_ = 0;
};

// Ports named with --port win over --all-usb, and count as present while their device file exists.
std::vector<std::string> Station::selectedPorts() {
    std::vector<std::string> present;
    if (!options_.ports.empty()) {
        for (const std::string& port : options_.ports) {
            // With the error_code overload a failed check means "not present" instead of an
            // exception that would end the station.
            std::error_code ec;
            if (std::filesystem::exists(devicePath(port), ec))
                present.push_back(port);
        }
        return present;
    }
    PortSource& source = setup_.ports ? *setup_.ports : defaultPortSource();
    if (!options_.allUsb)
        return vcpPortNames(source);
    for (const SerialPortEntry& entry : source.ports())
        if (setup_.usbLookup(entry.portName))
            present.push_back(entry.portName);
    return present;
}

// Adds a row for each port that arrived; a port that disappeared takes its finished row
// with it (a running one goes once its run has ended), so its next arrival updates again.
void Station::refreshPorts() {
    const std::vector<std::string> present = selectedPorts();
    // Each row is marked anew on every scan. A port that vanishes during its run and is back
    // before the run ends therefore keeps its row and is not updated twice.
    for (StationRow& row : rows_)
        row.portGone = std::find(present.begin(), present.end(), row.port) == present.end();
    for (const std::string& port : present) {
        // A row in any state blocks a second one for the same port, so a finished logger that
        // stays plugged in is left alone.
        if (std::any_of(rows_.begin(), rows_.end(), [&](const StationRow& r) { return r.port == port; }))
            continue;
        StationRow row;
        row.port = port;
        row.usb = setup_.usbLookup(port).value_or(UsbIdentity{});
        rows_.push_back(std::move(row));
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const StationRow& a, const StationRow& b) { return naturalLess(a.port, b.port); });
        // The sort may have moved the new row anywhere, so it is looked up again by its port.
        const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const StationRow& r) { return r.port == port; });
        changed(*it);
    }
    dropGoneRows();
}

void Station::dropGoneRows() {
    // The view and the callback get the row before erase destroys it. A waiting row whose port has
    // gone is not finished and stays; startWaiting skips it until the port is back.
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
        // startRow sets the state to running at once, so the count is up to date for the next row.
        // With a limit of 2 and five waiting rows, two start and the loop returns; a worker that
        // fails to start takes no slot.
        if (options_.maxParallel > 0 && running() >= size_t(options_.maxParallel))
            return;
        startRow(row);
    }
}

// Called while startWaiting iterates over rows_, so it must not add or remove rows. The record is
// filled before the start, which gives a failed start its port, identity and start time in the log
// too.
void Station::startRow(StationRow& row) {
    row.record = RunRecord{};
    row.record.port = row.port;
    row.record.usb = row.usb;
    row.record.start = std::chrono::system_clock::now();
    row.startedAt = std::chrono::steady_clock::now();
    row.progress = 0;
    row.summarySeen = false;
    // Failed is the assumption until a summary says otherwise.
    row.outcome = RowState::failed;
    row.lastError.clear();
    std::string error;
    const auto worker = workers_->start(workerArguments(setup_.workerProgram, options_, row.port), error);
    if (!worker) {
        // No process exists, so no ended event will come and finish is never called for this row.
        // Counting and logging are therefore done here; endedAt equals startedAt, which shows as
        // 0:00.
        row.record.result = error;
        row.record.end = std::chrono::system_clock::now();
        row.endedAt = row.startedAt;
        row.state = RowState::failed;
        ++notUpdated_;
        if (log_)
            log_->append(row.record);
        changed(row);
        return;
    }
    row.worker = *worker;
    row.pid = workers_->processId(*worker);
    row.state = RowState::running;
    changed(row);
}

// Running rows only move to cancelling: their processes still have to end, and run keeps looping
// until they have. Waiting rows finish at once, with no log entry. A second call changes nothing,
// since no row is then left running or waiting.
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

StationRow* Station::rowOfWorker(int worker) {
    // The state is checked as well as the number, so a finished row never receives an event meant
    // for a worker.
    for (StationRow& row : rows_)
        if (row.worker == worker && !finished(row.state))
            return &row;
    return nullptr;
}

void Station::handle(const WorkerEvent& event) {
    StationRow* row = rowOfWorker(event.id);
    // Events that match no unfinished row are dropped.
    if (!row)
        return;
    if (event.kind == WorkerEvent::Kind::ended)
        finish(*row, event);
    else
        takeLines(*row, event.kind == WorkerEvent::Kind::err ? row->pendingErr : row->pendingOut, event.data,
                  event.kind == WorkerEvent::Kind::err);
}

void Station::takeLines(StationRow& row, std::string& pending, const std::string& data, bool isErr) {
    // Data arrives in pieces that need not end at a line end. If pending holds {"a":1} with its
    // line end and then {"b", the first line is taken and {"b" waits for the next piece. Stdout
    // and stderr have separate buffers so that their pieces cannot mix.
    pending += data;
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.empty())
            continue;
        if (isErr)
            row.lastError = line;
        else
            takeWorkerLine(row, line);
    }
}

void Station::takeWorkerLine(StationRow& row, const std::string& line) {
    // The view gets the line before parsing, so that JSON mode can also pass on text that is no
    // JSON object. Such text has no effect on the record.
    view_.workerLine(row, line);
    const auto object = parseJson(line);
    if (!object || !object->is_object())
        return;
    const std::string type = jsonString(*object, "type");
    if (type == "summary") {
        takeSummary(row, *object);
        return;
    }
    if (type != "report")
        return;
    const std::string text = jsonString(*object, "text");
    RunRecord& r = row.record;
    // The prefix is nine characters long, so "Progress 42%" is read from index 9 and gives 42;
    // atoi stops at the percent sign and gives 0 if no digits follow.
    if (text.rfind("Progress ", 0) == 0) {
        row.progress = std::atoi(text.c_str() + 9);
    } else if (text.rfind("Class ", 0) == 0 && r.classBefore.empty()) {
        // The emptiness checks here and below keep the first class and version, those from before
        // the update, from being overwritten.
        r.classBefore = bracketed(text);
    } else if (text.rfind("Version ", 0) == 0 && r.versionBefore.empty()) {
        r.versionBefore = text.substr(8);
    } else {
        // Each further text replaces the last, so the result that stays is the worker's final
        // report.
        r.result = text;
    }
}

void Station::takeSummary(StationRow& row, const Json& summary) {
    RunRecord& r = row.record;
    row.summarySeen = true;
    if (const auto logger = summary.find("logger"); logger != summary.end()) {
        // A name or version from the summary replaces the one read from the report texts, but an
        // empty one leaves it in place.
        if (const std::string name = jsonString(*logger, "applicationClassName"); !name.empty())
            r.classBefore = name;
        if (const std::string version = jsonString(*logger, "applicationVersion"); !version.empty())
            r.versionBefore = version;
        r.classAfter = jsonString(*logger, "classAfterUpdateName");
    }
    if (const auto image = summary.find("image"); image != summary.end()) {
        r.imageClass = jsonString(*image, "name");
        r.imageVersion = jsonString(*image, "version");
    }
    if (const auto code = jsonNumber(summary, "failureCode"))
        r.failureCode = static_cast<int>(*code);
    r.restarts = static_cast<int>(jsonNumber(summary, "restarts").value_or(0));
    const std::string outcome = jsonString(summary, "outcome");
    // Both conditions must hold: a missing exitStatus compares unequal to 0.0, so the run is then
    // not taken as completed. Any outcome other than completed and cancelled, an unknown one
    // included, becomes failed.
    const bool completed = outcome == "completed" && jsonNumber(summary, "exitStatus") == 0.0;
    row.outcome = completed ? RowState::updated : outcome == "cancelled" ? RowState::cancelled : RowState::failed;
    if (completed) {
        // The new version is taken from the image, and only after a completed run; otherwise the
        // field stays empty.
        r.versionAfter = r.imageVersion;
        row.progress = 100;
    }
}

void Station::finish(StationRow& row, const WorkerEvent& ended) {
    RunRecord& r = row.record;
    r.end = std::chrono::system_clock::now();
    row.endedAt = std::chrono::steady_clock::now();
    // The duration comes from the steady clock, so setting the system time during a run does not
    // distort it, while the logged start and end are wall-clock times.
    r.durationSeconds = std::chrono::duration<double>(row.endedAt - row.startedAt).count();
    row.state = row.outcome;
    // The updater says on stderr why it stopped restarting.
    if (const std::string prefix = "lumbra-update-cli: ";
        row.summarySeen && row.state == RowState::failed && row.lastError.rfind(prefix, 0) == 0)
        r.result += " - " + row.lastError.substr(prefix.size());
    // Without a summary the way the process ended is all there is to report, for example "worker
    // ended without a result (exit status 3)", followed by the last stderr line. With a summary,
    // the process's own exit status and signal are not looked at.
    if (!row.summarySeen) {
        row.state = RowState::failed;
        r.failureCode.reset();
        r.result = ended.signal != 0
                       ? "worker ended by signal " + std::to_string(ended.signal) + " (" + strsignal(ended.signal) + ")"
                       : "worker ended without a result (exit status " + std::to_string(ended.exitStatus) + ")";
        if (!row.lastError.empty())
            r.result += ": " + row.lastError;
    }
    if (row.state == RowState::updated)
        ++updated_;
    else
        ++notUpdated_;
    // A failed append is reported but changes neither the row's state nor the counts.
    if (log_ && !log_->append(r))
        view_.message(std::string(cProgram) + ": cannot append to the results log");
    // The callback still sees the worker and process numbers of the ended run; they are reset only
    // afterwards.
    changed(row);
    row.worker = -1;
    row.pid = -1;
    // Must stay last: it may erase this very row and leaves the reference dangling.
    dropGoneRows();
}

void Station::changed(StationRow& row) {
    view_.rowChanged(row);
    if (setup_.onRowChange)
        setup_.onRowChange(row);
}

void Station::drainPortEvents() {
    bool change = false;
    // The queue is read until it is empty, so a burst of events leads to a single scan of the
    // ports.
    while (const auto msg = events_->receive())
        change = change || isPortChange(*msg);
    if (change)
        refreshPorts();
}

size_t Station::running() const {
    // A cancelling worker is still a live process: it keeps its slot and keeps run from ending.
    return size_t(std::count_if(rows_.begin(), rows_.end(), [](const StationRow& r) {
        return r.state == RowState::running || r.state == RowState::cancelling;
    }));
}

bool Station::allFinished() const {
    // True for an empty list as well; run asks only without --watch, where the parser insists on
    // at least one port.
    return std::all_of(rows_.begin(), rows_.end(), [](const StationRow& r) { return finished(r.state); });
}

int Station::run() {
    if (options_.watch) {
        // The event source is set up before the first scan, so that a port arriving in between can
        // still show up as an event.
        if (!setup_.events)
            ownEvents_ = defaultPortEvents();
        events_ = setup_.events ? setup_.events : ownEvents_.get();
        refreshPorts();
    } else {
        // Without --watch each given port gets a row in command-line order, with no check that it
        // exists, so a missing one shows up as a row instead of being left out.
        for (const std::string& port : options_.ports) {
            StationRow row;
            row.port = port;
            row.usb = setup_.usbLookup(port).value_or(UsbIdentity{});
            rows_.push_back(std::move(row));
        }
    }
    const int eventFd = events_ ? events_->fd() : -1;
    for (;;) {
        // Each pass first fills the slots freed by the last one. Drawing comes before the end
        // check so that the final table shows the last results.
        startWaiting();
        view_.draw(rows_);
        if (interrupted_ ? running() == 0 : !options_.watch && allFinished())
            break;
        std::vector<int> fds;
        // After an interrupt no more ports are taken on. stopFd is left out too: nothing here
        // reads it, so it would stay readable and wake the loop again and again.
        if (eventFd >= 0 && !interrupted_)
            fds.push_back(eventFd);
        if (setup_.stopFd >= 0 && !interrupted_)
            fds.push_back(setup_.stopFd);
        const bool rescan = options_.watch && eventFd < 0 && !interrupted_;
        // The tick is needed only for elapsed times in the table or for rescans; otherwise -1 is
        // passed and the loop depends on events alone.
        const int timeout = (view_.mode() == StationView::Mode::table && running() > 0) || rescan ? cTickMs : -1;
        const WorkerWait wait = workers_->wait(timeout, fds);
        // Worker events come before the interrupt, so a run that has already ended is counted by
        // its own result and not as cancelled.
        for (const WorkerEvent& event : wait.events)
            handle(event);
        if (wait.interrupted && !interrupted_)
            interruptAll();
        for (const int fd : wait.readyFds) {
            if (fd == setup_.stopFd)
                interruptAll();
            else if (fd == eventFd)
                drainPortEvents();
        }
        if (rescan)
            refreshPorts();
    }
    // A watching station ends only on Ctrl-C: its runs decide nothing else.
    int status = cStationNotAllUpdated;
    // With --once, two updated and one failed give 1, and any interrupt gives 20. With --watch
    // failed runs do not matter: the status is 20 if a run was interrupted, else 0.
    if (cancelledRuns_ || (interrupted_ && !options_.watch))
        status = cStationInterrupted;
    else if (options_.watch || (notUpdated_ == 0 && updated_ > 0))
        status = cStationAllUpdated;
    view_.ended(updated_, notUpdated_, status);
    return status;
}

} // namespace

std::vector<std::string> workerArguments(const std::string& program, const StationOptions& options,
                                         const std::string& port) {
    // --yes passes on the operator's one confirmation, and --json is required because
    // takeWorkerLine reads nothing but JSON objects. The port is handed over as given, without the
    // /dev/ prefix.
    std::vector<std::string> args = {program, "--port", port, "--yes", "--json"};
    if (options.formatMemory)
        args.emplace_back("--format-memory");
    // --if-older is passed on here once the updater has it.
    return args;
}

std::optional<int> parseStationOptions(int argc, const char* const* argv, StationOptions& options, std::ostream& out,
                                       std::ostream& err) {
    CLI::App app{"Updates many Lumbra loggers at once, each in a worker process of its own.",
                 "lumbra-update-cli station"};
    app.footer(cExitStatusHelp);
    // Each --port takes exactly one value; a second word after it is a usage error and not another
    // port.
    app.add_option("--port", options.ports, "Serial port of a logger (repeatable); without it the port list")
        ->allow_extra_args(false);
    auto* once = app.add_flag("--once", options.once, "Update the ports once and end when all are done");
    auto* watch = app.add_flag("--watch", options.watch,
                               "Keep running: update each logger as its converter appears (Ctrl-C ends)");
    once->excludes(watch);
    app.add_flag("--all-usb", options.allUsb, "Watch every USB serial port, not only the converters' ports");
    // The check rejects 0, so "all at once" can only be had by leaving the option out.
    app.add_option("--max-parallel", options.maxParallel, "Updates at once (default: all)")->check(CLI::PositiveNumber);
    app.add_flag("-y,--yes", options.yes, "Answer the confirmation with yes (needed without a terminal)");
    app.add_flag("--json", options.json, "Write JSON objects: every worker's events with its port, and the station's");
    app.add_flag("--format-memory", options.formatMemory, "Format the measurement memory after each update");
    app.add_option("--log", options.logPath, "Append one line per finished run to this file (CSV; .jsonl: JSON lines)");
    try {
        app.parse(argc, argv);
        // Thrown inside the try block so that these rules are reported in the same way as the
        // parser's own errors.
        if (!options.once && !options.watch)
            throw CLI::ValidationError("--once or --watch is required");
        if (options.once && options.ports.empty())
            throw CLI::ValidationError("--once needs at least one --port");
    } catch (const CLI::ParseError& e) {
        // --help also arrives as a ParseError, with status 0. Every other status of the parser is
        // mapped to the one usage status.
        const int status = app.exit(e, out, err);
        return status == 0 ? 0 : cExitUsage;
    }
    return std::nullopt;
}

int runStation(const StationOptions& options, StationSetup& setup) {
    std::unique_ptr<ResultsLog> log;
    if (!options.logPath.empty()) {
        std::string error;
        // The log is opened before the station exists, so a bad path ends the command before any
        // worker has started.
        log = ResultsLog::open(options.logPath, error);
        if (!log) {
            *setup.err << cProgram << ": " << error << '\n';
            return cExitUsage;
        }
    }
    Station station(options, setup, std::move(log));
    return station.run();
}

int runStationCommand(int argc, char** argv) {
    StationOptions options;
    // Tests whether a status is present, not its value: --help returns 0 and must end the command
    // too.
    if (const auto status = parseStationOptions(argc, argv, options, std::cout, std::cerr))
        return *status;
    gFormatMemory = options.formatMemory;
    if (const auto question = updateQuestion(options.formatMemory, cFileModeNormal); question && !options.yes) {
        // Without a terminal on stdin nobody can answer, so the command ends at once instead of
        // waiting for input.
        if (!isatty(STDIN_FILENO)) {
            std::cerr << cProgram << ": the station needs a confirmation: run it on a terminal or pass --yes\n";
            return cExitUsage;
        }
        // The question goes to stderr, which keeps it out of the station's output on stdout.
        std::cerr << "Confirm for every logger the station updates: " << question->line1 << '\n'
                  << question->line2 << " [y/N] " << std::flush;
        std::string answer;
        // End of input counts as no.
        if (!std::getline(std::cin, answer) || !isYes(answer)) {
            std::cerr << cProgram << ": station not started\n";
            return cEX_CANCELLED;
        }
    }
    StationSetup setup;
    setup.workerProgram = thisProgram(argv[0]);
    setup.out = &std::cout;
    setup.err = &std::cerr;
    // Stdout decides on the table, independently of the stdin check above: with output piped to a
    // file the station writes lines even when started from a keyboard.
    setup.terminal = isatty(STDOUT_FILENO) != 0;
    return runStation(options, setup);
}
