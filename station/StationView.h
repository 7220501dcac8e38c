// What the station shows: a live table on a terminal (one row per port, redrawn in place
// and fitted to the terminal's width), one line per state change without a terminal, or
// JSON objects (every worker's events tagged with its port, plus the station's own events).
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "base/JsonText.h"
#include "station/StationRow.h"

namespace lumbra {

class StationView {
public:
    enum class Mode { table, lines, json };
    // columns: the terminal's width for the table; 0 when unknown.
    // verify: the runs verify loggers instead of updating them (the closing counts say so).
    StationView(std::ostream& out, Mode mode, int columns = 0, bool verify = false);
    Mode mode() const { return mode_; }

    // A row started, changed state or finished.
    void rowChanged(const StationRow& row);
    // A row left the table (its port disappeared).
    void rowRemoved(const StationRow& row);
    // One line a worker wrote on stdout, and its JSON object (nullptr: it was none). Shown in
    // json mode only: an object with the port added, anything else as the worker's output.
    void workerLine(const StationRow& row, const std::string& line, const Json* object);
    // A message of the station itself.
    void message(const std::string& text);
    // A warning of the station itself on err, the table cleared first so that it is redrawn
    // below it; in json mode a message too.
    void warning(std::ostream& err, const std::string& text);
    // The station ends: the rows (the table shows each full result once more as a line),
    // the updated (verified equal) and other runs, its exit status.
    void ended(const std::vector<StationRow>& rows, int updated, int notUpdated, int exitStatus);
    // Draws the table when it changed (the elapsed times move on); nothing in the other modes.
    void draw(const std::vector<StationRow>& rows);
    // The terminal has a new width: the next draw fits it.
    void setColumns(int columns);

private:
    std::string tableLine(const StationRow& row) const;
    std::string headerLine() const;
    // Moves the cursor back to the table's first line.
    std::string cursorToTable() const;
    void clearTable();
    size_t width() const;

    std::ostream& out_;
    Mode mode_;
    int columns_;
    bool verify_;
    std::vector<size_t> drawnWidths_; // the width of each line of the table on the terminal
    std::string drawnText_;           // the table as last drawn
};

// The result as the table shows it: the run's result text, a cancelled run with the note
// that the logger can be updated (verified) again.
std::string shownResult(const StationRow& row);

// text cut to width columns of the terminal (UTF-8 characters), its last shown one an
// ellipsis when it was cut.
std::string fittedToWidth(const std::string& text, size_t width);
// The columns text takes on a terminal (one per UTF-8 character).
size_t displayWidth(const std::string& text);

} // namespace lumbra
