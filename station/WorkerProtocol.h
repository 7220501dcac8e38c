// What the station learns from a worker: the updater's JSON events on its stdout, read by
// their fields only (never by the text of a report line), and how the worker ended.
#pragma once
#include <optional>
#include <string>

#include "base/JsonText.h"
#include "station/StationRow.h"
#include "station/Workers.h"

namespace lumbra {

// Takes one line of the worker's stdout into its row. Returns the line's JSON object; a
// line that is none is counted in row.unreadLines and returns nothing.
std::optional<Json> takeWorkerLine(StationRow& row, const std::string& line);

// Takes the worker's end: the row's final state and the result of its run. A worker that
// ended without a summary failed, with the reason; one the station ended itself (row.endedBy)
// failed as silent or was cancelled at once.
void takeWorkerEnd(StationRow& row, const WorkerEvent& ended);

} // namespace lumbra
