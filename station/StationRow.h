// One row of the station: a port, the run on it and what the run told.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "operator/uPortList.h"
#include "station/LineSplitter.h"

namespace lumbra {

enum class RowState { waiting, running, cancelling, updated, verified, differs, failed, cancelled, notStarted };

// The words of what the station's runs do to a logger: update it, or verify it (--verify).
struct RunWords {
    const char* running;    // a row's state while its run is on
    const char* done;       // the run did what was asked; also the key of their count
    const char* notDoneKey; // the key of the other runs' count in the station's end event
};

inline constexpr RunWords cUpdateWords{"updating", "updated", "notUpdated"};
inline constexpr RunWords cVerifyWords{"verifying", "verified", "notVerified"};

const RunWords& runWords(bool verify);

// The text of a state in the table and the lines.
const char* rowStateName(RowState state);
bool finished(RowState state);
// A finished run that did what the station asked: updated, or verified equal.
bool succeeded(RowState state);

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

// Why the station ended a worker itself (none: the worker ended on its own).
enum class WorkerEnding { none, silent, atOnce };

struct StationRow {
    std::string port;
    UsbIdentity usb;
    RowState state = RowState::waiting;
    bool verify = false; // the run verifies instead of updating
    int progress = 0;
    std::chrono::steady_clock::time_point startedAt, endedAt;
    RunRecord record;
    int worker = -1;
    long pid = -1;
    std::chrono::steady_clock::time_point lastHeard; // the worker's last output, or its start
    WorkerEnding endedBy = WorkerEnding::none;
    bool summarySeen = false;
    RowState outcome = RowState::failed; // the state the worker's summary calls for
    bool portGone = false;
    LineSplitter out, err;                // the worker's output, line by line
    std::string lastError;                // the worker's last line on stderr
    int unreadLines = 0;                  // lines on the worker's stdout that were no JSON object
    std::vector<std::string> reportLines; // the run's report, line by line
    std::string note;                     // what the worker's start told of the port (a hint)
};

// The text of the row's state: "verifying" for a running verify.
const char* rowStateName(const StationRow& row);

// The result of a run as the station shows it: a cancelled run with the note that the
// logger can be updated (verified) again.
std::string shownResult(RowState state, bool verify, const std::string& result);

// What a row shows in its result's place: the shown result once the run finished, the
// note before.
std::string resultOrNote(RowState state, bool verify, const std::string& result, const std::string& note);

// Clears what a row learnt of an earlier run, for the next one.
void resetRun(StationRow& row);

} // namespace lumbra
