/*
 * Gives the row states their display text, tells which of them are final, and formats times for
 * the log and the line output.
 */
#include "cli/StationRow.h"

#include <ctime>

const char* rowStateName(RowState state) {
    switch (state) {
    case RowState::waiting: return "waiting";
    case RowState::running: return "updating";
    case RowState::cancelling: return "cancelling";
    case RowState::updated: return "updated";
    case RowState::failed: return "failed";
    case RowState::cancelled: return "cancelled";
    case RowState::notStarted: return "not started";
    }
    return "";
}

// A new final state must be added here, or its row would never be dropped and --once would not
// end.
bool finished(RowState state) {
    return state == RowState::updated || state == RowState::failed || state == RowState::cancelled ||
           state == RowState::notStarted;
}

std::string isoTime(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    const std::string iso(text, n);
    // strftime returns 0 if the text does not fit; the empty string is then returned before the
    // offset is split.
    if (iso.size() < 5)
        return iso;
    return iso.substr(0, iso.size() - 2) + ":" + iso.substr(iso.size() - 2); // +0100 -> +01:00
}
