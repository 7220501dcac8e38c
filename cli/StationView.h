// What the station shows: a live table on a terminal (one row per port, redrawn in
// place), one line per state change without a terminal, or JSON objects (every worker's
// events tagged with its port, plus the station's own events).
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "cli/StationRow.h"

class StationView {
public:
    enum class Mode { table, lines, json };
    StationView(std::ostream& out, Mode mode) : out_(out), mode_(mode) {}
    Mode mode() const { return mode_; }

    // A row started, changed state or finished.
    void rowChanged(const StationRow& row);
    // A row left the table (its port disappeared).
    void rowRemoved(const StationRow& row);
    // One JSON object a worker wrote (shown in json mode only).
    void workerLine(const StationRow& row, const std::string& line);
    // A message of the station itself.
    void message(const std::string& text);
    // The station ends: updated and not updated runs, its exit status.
    void ended(int updated, int notUpdated, int exitStatus);
    // Redraws the table (the elapsed times move on); nothing in the other modes.
    void draw(const std::vector<StationRow>& rows);

private:
    std::string tableLine(const StationRow& row) const;
    void clearTable();

    std::ostream& out_;
    Mode mode_;
    size_t drawnLines_ = 0;
};

// The result as the table shows it: the run's result text, a cancelled run with the note
// that the logger can be updated again.
std::string shownResult(const StationRow& row);
