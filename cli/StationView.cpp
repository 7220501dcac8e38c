/*
 * Shows the station's rows in one of three modes: a table redrawn in place, one text line per
 * change, or one JSON object per line. In table mode rowChanged, rowRemoved and workerLine write
 * nothing, and draw shows the rows as they stand; in the other modes draw does nothing.
 * drawnLines_ ties draw and clearTable together: it is the number of lines the cursor must go up
 * to reach the table's top, so other text may be written only after clearTable or after the last
 * draw.
 */
#include "cli/StationView.h"

#include <algorithm>
#include <cstdio>

#include "base/JsonText.h"

namespace {

constexpr int cBarWidth = 20;

// Always gives exactly width bytes, which keeps the columns aligned; width must be at least 1.
// With width 6, "ttyUSB10" becomes "ttyUS~".
std::string fitted(const std::string& text, size_t width) {
    if (text.size() <= width)
        return text + std::string(width - text.size(), ' ');
    return text.substr(0, width - 1) + "~";
}

std::string elapsedText(const StationRow& row) {
    if (row.state == RowState::waiting || row.state == RowState::notStarted)
        return "";
    // A finished row stops at endedAt, a running one counts on with each redraw. Minutes are not
    // split into hours: 3725 seconds give "62:05".
    const auto end = finished(row.state) ? row.endedAt : std::chrono::steady_clock::now();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end - row.startedAt).count();
    char text[16];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string bar(int percent) {
    // Integer division rounds down: 47 percent fills 9 of 20 places. The clamp keeps both string
    // lengths from going negative, while the number is printed as it came.
    const int filled = std::clamp(percent, 0, 100) * cBarWidth / 100;
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(cBarWidth - filled), ' ') + "] " +
           std::to_string(percent) + "%";
}

std::string loggerText(const StationRow& row) {
    const RunRecord& r = row.record;
    return r.classBefore.empty() ? "" : r.classBefore + (r.versionBefore.empty() ? "" : " " + r.versionBefore);
}

std::string stationEvent(const char* event, const StationRow& row) {
    Json object = {{"type", "station"},
                   {"event", event},
                   {"port", row.port},
                   {"serialNumber", row.usb.serialNumber},
                   {"state", rowStateName(row.state)}};
    // The process number is given only while the worker runs; a cancelling or finished row has
    // none in its event.
    if (row.pid > 0 && row.state == RowState::running)
        object["pid"] = static_cast<long long>(row.pid);
    // Result and failure code appear only once the state is final, since the text can still change
    // before that.
    if (finished(row.state)) {
        object["result"] = shownResult(row);
        object["failureCode"] = valueOrNull(row.record.failureCode);
    }
    return jsonText(object);
}

} // namespace

std::string shownResult(const StationRow& row) {
    if (row.state == RowState::cancelled)
        return row.record.result + " (the logger can be updated again)";
    return row.record.result;
}

void StationView::rowChanged(const StationRow& row) {
    if (mode_ == Mode::json) {
        out_ << stationEvent("state", row) << '\n' << std::flush;
    } else if (mode_ == Mode::lines) {
        // The class and version are added once known, so the first lines of a port may lack them.
        std::string line = isoTime(std::chrono::system_clock::now()) + " " + row.port + ": " + rowStateName(row.state);
        if (const std::string logger = loggerText(row); !logger.empty())
            line += ", " + logger;
        if (finished(row.state) && !row.record.result.empty())
            line += ": " + shownResult(row);
        out_ << line << '\n' << std::flush;
    }
}

void StationView::rowRemoved(const StationRow& row) {
    if (mode_ == Mode::json)
        out_ << stationEvent("removed", row) << '\n' << std::flush;
    else if (mode_ == Mode::lines)
        out_ << isoTime(std::chrono::system_clock::now()) << " " << row.port << ": removed\n" << std::flush;
}

void StationView::workerLine(const StationRow& row, const std::string& line) {
    if (mode_ != Mode::json)
        return;
    // A worker's JSON object gets the port as its first member; anything else is shown as
    // the worker's output.
    const auto object = parseJson(line);
    // The tag tells the reader which port a line belongs to, as the output of parallel workers is
    // interleaved.
    Json tagged = {{"port", row.port}};
    if (object && object->is_object())
        tagged.update(*object);
    else
        tagged.update({{"type", "output"}, {"text", line}});
    out_ << jsonText(tagged) << '\n';
    out_.flush();
}

void StationView::message(const std::string& text) {
    // The table has to go first: text written below it would make the next draw move up too few
    // lines and leave old rows behind.
    clearTable();
    if (mode_ == Mode::json)
        out_ << jsonText({{"type", "station"}, {"event", "message"}, {"text", text}}) << '\n';
    else
        out_ << text << '\n';
    out_.flush();
}

void StationView::ended(int updated, int notUpdated, int exitStatus) {
    if (mode_ == Mode::json)
        out_ << jsonText({{"type", "station"},
                          {"event", "end"},
                          {"updated", updated},
                          {"notUpdated", notUpdated},
                          {"exitStatus", exitStatus}})
             << '\n';
    else
        out_ << "Station: " << updated << " updated, " << notUpdated << " not updated\n";
    // In table mode the closing line lands below the last table, which stays on the screen.
    out_.flush();
}

std::string StationView::tableLine(const StationRow& row) const {
    const bool showBar = row.state == RowState::running || row.state == RowState::cancelling || finished(row.state);
    // The progress column is the bar plus 7: two brackets, a blank and up to four characters such
    // as "100%". The result comes last and is not cut to a width.
    return fitted(row.port, 16) + " " + fitted(row.usb.serialNumber, 12) + " " + fitted(loggerText(row), 14) + " " +
           fitted(rowStateName(row.state), 11) + " " +
           fitted(showBar && row.state != RowState::notStarted ? bar(row.progress) : "", cBarWidth + 7) + " " +
           fitted(elapsedText(row), 6) + " " + (finished(row.state) ? shownResult(row) : "");
}

void StationView::clearTable() {
    if (mode_ != Mode::table || drawnLines_ == 0)
        return;
    // Moves up to the header line and erases from there to the end of the screen. The count of 0
    // makes the next draw start at the cursor.
    out_ << "\033[" << drawnLines_ << "A\r\033[J";
    drawnLines_ = 0;
}

void StationView::draw(const std::vector<StationRow>& rows) {
    if (mode_ != Mode::table)
        return;
    // The new table is written over the old one. "\033[K" removes what a longer old line left at
    // its right end, and the final "\033[J" removes the lines of dropped rows.
    std::string text = drawnLines_ > 0 ? "\033[" + std::to_string(drawnLines_) + "A\r" : "";
    text += fitted("PORT", 16) + " " + fitted("SERIAL", 12) + " " + fitted("LOGGER", 14) + " " + fitted("STATE", 11) +
            " " + fitted("PROGRESS", cBarWidth + 7) + " " + fitted("TIME", 6) + " RESULT\033[K\n";
    for (const StationRow& row : rows)
        text += tableLine(row) + "\033[K\n";
    text += "\033[J";
    out_ << text << std::flush;
    // The header counts as a line: three rows give 4, and the next draw moves up by 4.
    drawnLines_ = rows.size() + 1;
}
