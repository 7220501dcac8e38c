// The station run for a window: runStation on a thread of its own, each change of a row
// handed over as a copy, stopped on request as Ctrl-C stops the command-line station.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/StationOptions.h"
#include "station/StationRow.h"

namespace lumbra {

// What a row is at one moment, as a window takes it over.
struct RowUpdate {
    std::string port;
    UsbIdentity usb;
    RowState state = RowState::waiting;
    std::string stateName;
    bool verify = false;
    int progress = 0;
    std::chrono::steady_clock::time_point startedAt, endedAt;
    RunRecord record;
    std::vector<std::string> reportLines;
    std::string note;
    bool gone = false; // the row left the table: its port disappeared
};

RowUpdate rowUpdate(const StationRow& row);

class StationRunner {
public:
    // Called on the station's thread: a row changed; the station ended with its exit status
    // and, when it could not run (cExitUsage), why; the converters without a port changed (what
    // to tell of them, empty once none is left; optional); a run's record could not be written
    // to the results log (why, and the record; optional).
    struct Handlers {
        std::function<void(RowUpdate)> row;
        std::function<void(int status, std::string error)> ended;
        std::function<void(std::string text)> claimed{};
        std::function<void(std::string reason, std::string record)> recordLost{};
    };
    virtual ~StationRunner() = default;
    // Starts the station; it runs until stop() and the end of its runs.
    virtual void start(const StationOptions& options, const WorkerCommand& worker, Handlers handlers) = 0;
    // Cancels every run as Ctrl-C does; the station ends once their workers have ended.
    virtual void stop() = 0;
    // Waits until the station has ended (its ended handler has returned).
    virtual void wait() = 0;
};

// The station on a thread of its own, on the platform's ports and port events.
std::unique_ptr<StationRunner> threadStationRunner();

} // namespace lumbra
