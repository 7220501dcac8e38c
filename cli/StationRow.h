// One row of the station: a port, the run on it and what the run told.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "ui/uPortList.h"

enum class RowState { waiting, running, cancelling, updated, failed, cancelled, notStarted };

// The text of a state in the table and the lines.
const char* rowStateName(RowState state);
bool finished(RowState state);

// What the results log records of one finished run.
struct RunRecord {
    std::chrono::system_clock::time_point start, end;
    std::string port;
    UsbIdentity usb;
    std::string classBefore, versionBefore;
    std::string imageClass, imageVersion;
    std::string classAfter, versionAfter;
    std::string result;
    std::optional<int> failureCode;
    int restarts = 0;
    double durationSeconds = 0;
};

struct StationRow {
    std::string port;
    UsbIdentity usb;
    RowState state = RowState::waiting;
    int progress = 0;
    std::chrono::steady_clock::time_point startedAt, endedAt;
    RunRecord record;
    int worker = -1;
    long pid = -1;
    bool summarySeen = false;
    RowState outcome = RowState::failed; // the state the worker's summary calls for
    bool portGone = false;
    std::string pendingOut, pendingErr; // a worker's output after its last line end
    std::string lastError;              // the worker's last line on stderr
};

// ISO 8601 local time with the offset: 2026-12-15T10:49:36+01:00.
std::string isoTime(std::chrono::system_clock::time_point time);
