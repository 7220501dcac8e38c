// Station mode of lumbra-update-cli: updates many loggers at once, each in a worker
// process of its own (the updater with --json), and supervises them: a table or lines of
// their states, a results log, the operator's interrupt passed on to every run.
#pragma once
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/StationRow.h"
#include "ui/uPortList.h"

// Exit statuses of the station (besides cExitUsage).
constexpr int cStationAllUpdated = 0;
constexpr int cStationNotAllUpdated = 1;
constexpr int cStationInterrupted = 20;

struct StationOptions {
    std::vector<std::string> ports; // --port; empty: the ports of the port list
    bool once = false;
    bool watch = false;
    bool allUsb = false;
    int maxParallel = 0; // 0: all at once
    bool yes = false;
    bool json = false;
    bool formatMemory = false;
    std::string logPath;
};

// Parses the station's command line (argv[0] is "station"). Returns the exit status when
// parsing ends the program (--help, a usage error).
std::optional<int> parseStationOptions(int argc, const char* const* argv, StationOptions& options, std::ostream& out,
                                       std::ostream& err);

// What the station runs on; the defaults are the program's, tests replace them.
struct StationSetup {
    std::string workerProgram;         // the updater started for each logger
    PortSource* ports = nullptr;       // the port list; nullptr: the platform's
    PortEventSource* events = nullptr; // port arrivals and removals; nullptr: the platform's
    std::function<std::optional<UsbIdentity>(const std::string&)> usbLookup = usbIdentity;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    bool terminal = false;       // out is a terminal: the live table
    bool watchInterrupts = true; // take Ctrl-C
    int stopFd = -1;             // readable: stop as Ctrl-C does (-1: none)
    // Called on the station's thread after every change of a row's state, and when a row
    // leaves the table (portGone set).
    std::function<void(const StationRow&)> onRowChange;
};

// Runs the station until it ends; returns its exit status.
int runStation(const StationOptions& options, StationSetup& setup);

// The station subcommand of the program: options, confirmation, run.
int runStationCommand(int argc, char** argv);

// The arguments of the worker for port (program name first).
std::vector<std::string> workerArguments(const std::string& program, const StationOptions& options,
                                         const std::string& port);
