/*
 * Maps row states to their words, tells ended and successful states apart, and picks the result
 * text a row shows. A bare state knows nothing of a verify run, so the overload that takes a row
 * words a running verify.
 */
#include "station/StationRow.h"

namespace lumbra {

const char* rowStateName(RowState state) {
    switch (state) {
    case RowState::waiting: return "waiting";
    case RowState::running: return cUpdateWords.running;
    case RowState::cancelling: return "cancelling";
    case RowState::updated: return cUpdateWords.done;
    case RowState::verified: return cVerifyWords.done;
    case RowState::differs: return "differs";
    case RowState::failed: return "failed";
    case RowState::cancelled: return "cancelled";
    case RowState::notStarted: return "not started";
    }
    return "";
}

bool finished(RowState state) {
    return succeeded(state) || state == RowState::differs || state == RowState::failed ||
           state == RowState::cancelled || state == RowState::notStarted;
}

bool succeeded(RowState state) {
    return state == RowState::updated || state == RowState::verified;
}

const RunWords& runWords(bool verify) {
    return verify ? cVerifyWords : cUpdateWords;
}

const char* rowStateName(const StationRow& row) {
    return row.state == RowState::running ? runWords(row.verify).running : rowStateName(row.state);
}

std::string shownResult(RowState state, bool verify, const std::string& result) {
    // A cancelled verify with the result "Stopped" reads "Stopped (the logger can be verified
    // again)"; other states pass unchanged.
    if (state == RowState::cancelled)
        return result + " (the logger can be " + runWords(verify).done + " again)";
    return result;
}

std::string resultOrNote(RowState state, bool verify, const std::string& result, const std::string& note) {
    return finished(state) ? shownResult(state, verify, result) : note;
}

// State, verify, the times, worker, pid and portGone keep their values here.
void resetRun(StationRow& row) {
    row.record = RunRecord{};
    row.record.port = row.port;
    row.record.usb = row.usb;
    row.progress = 0;
    row.summarySeen = false;
    // Failed until a summary says otherwise, so that a worker that ends without one does not
    // inherit an earlier run's success.
    row.outcome = RowState::failed;
    row.out = LineSplitter();
    row.err = LineSplitter();
    row.lastError.clear();
    row.reportLines.clear();
    row.note.clear();
    row.unreadLines = 0;
    row.endedBy = WorkerEnding::none;
}

} // namespace lumbra
