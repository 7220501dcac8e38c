/*
 * Writes the station's rows to one stream in the mode chosen at construction. In lines and json
 * mode each change is written at once; in table mode changes wait for draw, which remembers the
 * text and line widths it wrote so that it can go back over them. Other output must clear the
 * table first, or the next draw would move the cursor up by the wrong number of lines. The closing
 * lines of ended go below the table without clearing it, so no draw may follow them.
 */
#include "station/StationView.h"

#include <algorithm>
#include <cstdio>

#include "base/OutsideText.h"
#include "engine/TimeStamp.h"

namespace lumbra {

namespace {

constexpr int cBarWidth = 20;
// The width of a table whose terminal does not tell its own.
constexpr size_t cDefaultColumns = 80;
constexpr const char* cEllipsis = "\xE2\x80\xA6"; // U+2026

// UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9) only A9 matches, so the
// character counts once.
bool continuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// text padded or cut to width columns.
std::string cell(const std::string& text, size_t width) {
    // Padding goes by columns, not bytes; otherwise a cell with non-ASCII text would shift the
    // columns after it.
    const size_t shown = displayWidth(text);
    return shown <= width ? text + std::string(width - shown, ' ') : fittedToWidth(text, width);
}

std::string elapsedText(const StationRow& row) {
    if (row.state == RowState::waiting || row.state == RowState::notStarted)
        return "";
    // A cancelling row is not finished yet, so its time still runs.
    const auto end = finished(row.state) ? row.endedAt : std::chrono::steady_clock::now();
    // Minutes do not roll over into hours: 125 s gives "2:05", 3725 s gives "62:05".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end - row.startedAt).count();
    char text[16];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string bar(int percent) {
    // Rounds down: 37 % fills 37 * 20 / 100 = 7 marks. The clamp keeps both string lengths from
    // going negative.
    const int filled = std::clamp(percent, 0, 100) * cBarWidth / 100;
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(cBarWidth - filled), ' ') + "] " +
           std::to_string(percent) + "%";
}

// A version is shown only together with its class; without a class the text is empty and rowLine
// leaves it out.
std::string loggerText(const StationRow& row) {
    const RunRecord& r = row.record;
    return shownText(r.classBefore.empty() ? ""
                                           : r.classBefore + (r.versionBefore.empty() ? "" : " " + r.versionBefore));
}

// "port: state, logger: result", as the lines show a row; what came from outside escaped.
std::string rowLine(const StationRow& row) {
    std::string line = shownText(row.port) + ": " + rowStateName(row);
    if (const std::string logger = loggerText(row); !logger.empty())
        line += ", " + logger;
    if (const std::string result = resultOrNote(row.state, row.verify, row.record.result, row.note); !result.empty())
        line += ": " + shownText(result);
    return line;
}

std::string stationEvent(const char* event, const StationRow& row) {
    Json object = {{"type", "station"},
                   {"event", event},
                   {"port", row.port},
                   {"serialNumber", row.usb.serialNumber},
                   {"state", rowStateName(row)}};
    // A cancelling row gets no pid, nor does one whose pid is still -1.
    if (row.pid > 0 && row.state == RowState::running)
        object["pid"] = static_cast<long long>(row.pid);
    if (finished(row.state)) {
        object["result"] = shownResult(row);
        object["failureCode"] = valueOrNull(row.record.failureCode);
        object["unreadLines"] = row.unreadLines;
    }
    return jsonText(object);
}

std::string nowText() {
    return isoTimestamp(std::chrono::system_clock::now());
}

} // namespace

// Control sequences would be counted as columns too, so text is measured before they are added.
size_t displayWidth(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return !continuationByte(c); }));
}

std::string fittedToWidth(const std::string& text, size_t width) {
    if (displayWidth(text) <= width)
        return text;
    // Also keeps width - 1 below from wrapping around, as size_t has no negative values.
    if (width == 0)
        return "";
    // Keep width - 1 characters, then the ellipsis.
    size_t kept = 0;
    size_t end = 0;
    for (; end < text.size(); ++end) {
        if (continuationByte(text[end]))
            continue;
        // "abcdef" at width 4 stops at "d" and gives "abc" and the ellipsis. Continuation bytes
        // were skipped above, so the cut falls before a whole character, never inside one.
        if (kept == width - 1)
            break;
        ++kept;
    }
    return text.substr(0, end) + cEllipsis;
}

std::string shownResult(const StationRow& row) {
    return shownResult(row.state, row.verify, row.record.result);
}

StationView::StationView(std::ostream& out, Mode mode, int columns, bool verify)
    : out_(out), mode_(mode), columns_(columns), verify_(verify) {}

size_t StationView::width() const {
    return columns_ > 0 ? size_t(columns_) : cDefaultColumns;
}

// Table mode writes nothing here; the change appears at the next draw. The flush hands each line
// to a reading program at once.
void StationView::rowChanged(const StationRow& row) {
    if (mode_ == Mode::json)
        out_ << stationEvent("state", row) << '\n' << std::flush;
    else if (mode_ == Mode::lines)
        out_ << nowText() + " " + rowLine(row) << '\n' << std::flush;
}

void StationView::rowRemoved(const StationRow& row) {
    if (mode_ == Mode::json)
        out_ << stationEvent("removed", row) << '\n' << std::flush;
    else if (mode_ == Mode::lines)
        out_ << nowText() << " " << shownText(row.port) << ": removed\n" << std::flush;
}

void StationView::workerLine(const StationRow& row, const std::string& line, const Json* object) {
    if (mode_ != Mode::json)
        return;
    Json tagged = {{"port", row.port}};
    // A line that was no JSON object is wrapped as text, so the stream stays JSON throughout.
    if (object)
        tagged.update(*object);
    else
        tagged.update({{"type", "output"}, {"text", line}});
    out_ << jsonText(tagged) << '\n' << std::flush;
}

void StationView::message(const std::string& text) {
    // The message takes the table's place, and the next draw puts the table below it.
    clearTable();
    if (mode_ == Mode::json)
        out_ << jsonText({{"type", "station"}, {"event", "message"}, {"text", text}}) << '\n';
    else
        out_ << text << '\n';
    out_.flush();
}

void StationView::warning(std::ostream& err, const std::string& text) {
    if (mode_ == Mode::json)
        message(text);
    clearTable();
    // The erasing must reach the terminal before the warning, which goes through another stream;
    // in the other order it could wipe the warning out.
    out_.flush();
    err << shownText(text) << '\n' << std::flush;
}

void StationView::ended(const std::vector<StationRow>& rows, int updated, int notUpdated, int exitStatus) {
    if (mode_ == Mode::json) {
        Json end = {{"type", "station"}, {"event", "end"}};
        // The keys follow the mode: "updated" and "notUpdated", or "verified" and "notVerified".
        end[runWords(verify_).done] = updated;
        end[runWords(verify_).notDoneKey] = notUpdated;
        end["exitStatus"] = exitStatus;
        out_ << jsonText(end) << '\n' << std::flush;
        return;
    }
    // Below the table, each row once more with its result in full.
    if (mode_ == Mode::table)
        for (const StationRow& row : rows)
            if (finished(row.state))
                out_ << rowLine(row) << '\n';
    const char* done = runWords(verify_).done;
    out_ << "Station: " << updated << " " << done << ", " << notUpdated << " not " << done << "\n" << std::flush;
}

// The widths must match those in tableLine. The progress column needs 27: two brackets, 20 marks,
// a space and "100%". RESULT comes last and unpadded, so draw cuts it first.
std::string StationView::headerLine() const {
    return cell("PORT", 16) + " " + cell("SERIAL", 12) + " " + cell("LOGGER", 14) + " " + cell("STATE", 11) + " " +
           cell("PROGRESS", cBarWidth + 7) + " " + cell("TIME", 6) + " RESULT";
}

std::string StationView::tableLine(const StationRow& row) const {
    // A row that was not started counts as finished but had no run, so it gets no bar.
    const bool showBar = row.state == RowState::running || row.state == RowState::cancelling ||
                         (finished(row.state) && row.state != RowState::notStarted);
    return cell(shownText(row.port), 16) + " " + cell(shownText(row.usb.serialNumber), 12) + " " +
           cell(loggerText(row), 14) + " " + cell(rowStateName(row), 11) + " " +
           cell(showBar ? bar(row.progress) : "", cBarWidth + 7) + " " + cell(elapsedText(row), 6) + " " +
           shownText(resultOrNote(row.state, row.verify, row.record.result, row.note));
}

// The lines drawn before take as many terminal lines as they need at the present width: a
// terminal that rewraps its lines on a resize may have broken them.
std::string StationView::cursorToTable() const {
    size_t lines = 0;
    for (const size_t drawn : drawnWidths_)
        lines += std::max<size_t>(1, (drawn + width() - 1) / width());
    // The cursor rests on the line below the table, so going up by this count reaches the header.
    // With nothing drawn no sequence is sent, because terminals take a count of 0 as 1.
    return lines > 0 ? "\033[" + std::to_string(lines) + "A\r" : "";
}

void StationView::clearTable() {
    if (mode_ != Mode::table || drawnWidths_.empty())
        return;
    out_ << cursorToTable() << "\033[J";
    // With both emptied, the next draw starts at the cursor instead of moving up, and does not
    // take the table for unchanged.
    drawnWidths_.clear();
    drawnText_.clear();
}

void StationView::draw(const std::vector<StationRow>& rows) {
    if (mode_ != Mode::table)
        return;
    // One column stays free: a line that fills the terminal's last column would wrap on some.
    const size_t fit = width() > 1 ? width() - 1 : 1;
    std::vector<std::string> lines = {fittedToWidth(headerLine(), fit)};
    for (const StationRow& row : rows)
        lines.push_back(fittedToWidth(tableLine(row), fit));
    std::string table;
    // Erasing to the line's end removes what a longer earlier line left there.
    for (const std::string& line : lines)
        table += line + "\033[K\n";
    if (table == drawnText_)
        return;
    // Must be built before drawnWidths_ is replaced, since cursorToTable needs the widths of the
    // old table. The closing sequence erases leftover lines when the table got shorter.
    const std::string text = cursorToTable() + table + "\033[J";
    drawnWidths_.clear();
    for (const std::string& line : lines)
        drawnWidths_.push_back(displayWidth(line));
    drawnText_ = table;
    out_ << text << std::flush;
}

void StationView::setColumns(int columns) {
    // drawnWidths_ stays: the old lines are still on the terminal, and cursorToTable works out
    // from them and the new width how far to go up.
    columns_ = columns;
    drawnText_.clear(); // redraw at the next draw
}

} // namespace lumbra
