// The station: updates many loggers at once, each in a worker process of its own (the
// updater with --json), and supervises them: which port starts when, what each worker
// reports, a table or lines of their states, a results log, the operator's interrupt
// passed on to every run.
#pragma once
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
    // Called on the station's thread after every change of a row's state, and when a row
    // leaves the table (portGone set).
    std::function<void(const StationRow&)> onRowChange;
    // Called on the station's thread when a running row's progress or what its run told of the
    // logger (class and version) changed, for a window that shows them as they go.
    std::function<void(const StationRow&)> onRunProgress;
    // Called on the station's thread when a run's record could not be written to the results
    // log: why, and the record as the log would have held it.
    std::function<void(const std::string& reason, const std::string& record)> onRecordLost;
};

// Runs the station until it ends; returns its exit status.
int runStation(const StationOptions& options, StationSetup& setup);

} // namespace lumbra
