// The station: updates many loggers at once, each in a worker process of its own (the
// updater with --json), and supervises them: which port starts when, what each worker
// reports, a table or lines of their states, a results log, the operator's interrupt
// passed on to every run (a second one ends the workers at once), a worker silent past its
// limit ended.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "cmdline/CommandLine.h"
#include "operator/uPortList.h"
#include "station/StationOptions.h"
#include "station/StationRow.h"
#include "station/StopRequest.h"

namespace lumbra {

// Exit statuses of the station (besides cExitUsage).
constexpr int cStationAllUpdated = 0;
constexpr int cStationNotAllUpdated = 1;
constexpr int cStationInterrupted = 20;
constexpr int cStationRecordLost = cExitRecordLost;

// How long a worker may stay silent (write nothing) before the station ends it as stopped.
// The updater writes an event for every step of its run; between two it talks to the logger
// or waits. One exchange at its limit is 5 tries 100 ms apart, each the write and the read
// time-out (200 ms and 1 ms a byte): about 1.5 s for a frame, 2.8 s for a 139-character
// record line. The longest stretches without an event: a restart (1.5 s pause, the wake-up,
// the identify at its limit: 3.2 s); the start of the application after the last line
// (500 ms, the start record, 4 s, the identify: 6 s); a percent of programming (the station
// updates with the built-in image: about 11 of its 514 records when a format follows, 0.3 s
// each, one of them at its limit: 6 s); a percent of the memory format, the longest (21 of
// its 1024 blocks over 50 steps, each its command and up to 20 status polls 100 ms apart
// while the logger formats it: 21 x 2.4 s = 51 s). Twice that and more, for a margin.
constexpr std::chrono::milliseconds cWorkerSilenceLimit{120000};

// What the station runs on; the defaults are the program's, tests replace them.
struct StationSetup {
    WorkerCommand worker;              // what runs for each logger
    PortSource* ports = nullptr;       // the port list; nullptr: the platform's
    PortEventSource* events = nullptr; // port arrivals and removals; nullptr: the platform's
    std::function<std::optional<UsbIdentity>(const std::string&)> usbLookup = usbIdentity;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    bool terminal = false;       // out is a terminal: the live table, redrawn on a resize
    int columns = 0;             // the terminal's width; 0: unknown
    bool watchInterrupts = true; // take Ctrl-C
    StopRequest* stop = nullptr; // stops the station as Ctrl-C does
    // A running worker silent this long has stopped answering: the station ends it.
    std::chrono::milliseconds workerSilenceLimit = cWorkerSilenceLimit;
    // Called on the station's thread after every change of a row's state, and when a row
    // leaves the table (portGone set).
    std::function<void(const StationRow&)> onRowChange;
    // Called on the station's thread when a running row's progress or what its run told of the
    // logger (class and version) changed, for a window that shows them as they go.
    std::function<void(const StationRow&)> onRunProgress;
    // Called on the station's thread when the converters without a port (another program
    // took them) change: what to tell of them, empty once none is left.
    std::function<void(const std::string&)> onClaimedConverters;
    // Called on the station's thread when a run's record could not be written to the results
    // log: why, and the record as the log would have held it.
    std::function<void(const std::string& reason, const std::string& record)> onRecordLost;
};

// Runs the station until it ends; returns its exit status.
int runStation(const StationOptions& options, StationSetup& setup);

} // namespace lumbra
