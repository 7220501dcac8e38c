// The live table as a terminal shows it: fitted to the width, long results cut with an
// ellipsis and given in full below the table at the end, redrawn in place after a resize.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "station/StationView.h"

namespace lumbra {

namespace {

StationRow finishedRow(const std::string& port, const std::string& result) {
    StationRow row;
    row.port = port;
    row.state = RowState::cancelled;
    row.progress = 37;
    row.record.classBefore = "Lumbra";
    row.record.versionBefore = "1.16";
    row.record.result = result;
    return row;
}

// The lines of what was drawn, without the terminal's control sequences.
std::vector<std::string> shownLines(const std::string& drawn) {
    static const std::regex cControl("\033\\[[0-9]*[A-Za-z]|\r");
    std::vector<std::string> lines;
    std::istringstream in(std::regex_replace(drawn, cControl, ""));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const std::string cLongResult = "Process cancelled! " + std::string(150, 'x') + " end";
const std::string cWideCharacters = "Gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x82\xAC";

TEST(StationTable, FitsTheTerminalAndCutsLongResults) {
    const struct {
        int columns;
        bool cut;
    } cases[] = {{40, true}, {80, true}, {120, true}, {300, false}, {0, true}}; // 0: unknown, 80 taken
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        std::ostringstream out;
        StationView view(out, StationView::Mode::table, c.columns);
        view.draw({finishedRow("ttyUSB0", cLongResult), finishedRow("ttyUSB1", cWideCharacters)});
        const size_t width = c.columns > 0 ? size_t(c.columns) : 80;
        const auto lines = shownLines(out.str());
        ASSERT_EQ(lines.size(), 3u) << out.str();
        for (const std::string& line : lines)
            EXPECT_LT(displayWidth(line), width) << line;
        const bool endsCut = lines[1].size() >= 3 && lines[1].substr(lines[1].size() - 3) == "\xE2\x80\xA6";
        EXPECT_EQ(endsCut, c.cut) << lines[1];
        EXPECT_EQ(lines[1].find(" end (the logger can be updated again)") != std::string::npos, !c.cut);
    }
}

TEST(StationTable, GivesEveryResultInFullBelowTheTableAtTheEnd) {
    std::ostringstream out;
    StationView view(out, StationView::Mode::table, 60);
    const std::vector<StationRow> rows = {finishedRow("ttyUSB0", cLongResult), finishedRow("ttyUSB1", cWideCharacters)};
    view.draw(rows);
    view.ended(rows, 0, 2, 20);
    const auto lines = shownLines(out.str());
    ASSERT_EQ(lines.size(), 6u) << out.str();
    EXPECT_EQ(lines[3], "ttyUSB0: cancelled, Lumbra 1.16: " + cLongResult + " (the logger can be updated again)");
    EXPECT_EQ(lines[4], "ttyUSB1: cancelled, Lumbra 1.16: " + cWideCharacters + " (the logger can be updated again)");
    EXPECT_EQ(lines[5], "Station: 0 updated, 2 not updated");
}

// The rows and the closing counts say what the runs do: update, or verify with --verify.
TEST(StationLines, SayWhatTheRunsDo) {
    const struct {
        bool verify;
        const char* running;
        const char* cancelledNote;
        const char* counts;
        const char* notDoneKey;
    } cases[] = {
        {false, "updating", "(the logger can be updated again)", "Station: 0 updated, 1 not updated", "notUpdated"},
        {true, "verifying", "(the logger can be verified again)", "Station: 0 verified, 1 not verified", "notVerified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running);
        StationRow row = finishedRow("ttyUSB0", "Process cancelled!");
        row.verify = c.verify;
        row.state = RowState::running;
        std::ostringstream out;
        StationView view(out, StationView::Mode::lines, 0, c.verify);
        view.rowChanged(row);
        row.state = RowState::cancelled;
        view.rowChanged(row);
        view.ended({row}, 0, 1, 20);
        const auto lines = shownLines(out.str());
        ASSERT_EQ(lines.size(), 3u) << out.str();
        EXPECT_NE(lines[0].find(std::string(" ttyUSB0: ") + c.running + ", Lumbra 1.16"), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find(std::string(": Process cancelled! ") + c.cancelledNote), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2], c.counts);

        std::ostringstream json;
        StationView(json, StationView::Mode::json, 0, c.verify).ended({row}, 0, 1, 20);
        const auto end = parseJson(json.str());
        ASSERT_TRUE(end) << json.str();
        EXPECT_EQ(jsonNumber(*end, c.notDoneKey), 1.0) << json.str();
    }
}

// A text that would act on a terminal: the window's title set, the screen cleared, the cursor
// moved (ESC and the one-byte CSI, as UTF-8 and as a lone byte), the line rewritten.
const std::string cHostile = "\x1B]0;owned\x07\x1B[2J\xC2\x9B"
                             "1A\x9B"
                             "2K\rOK";
const std::string cHostileShown = "\\x1B]0;owned\\x07\\x1B[2J\\x9B1A\\x9B2K\\x0DOK";

// What is left of the drawn text once the view's own control sequences (cursor up, erase,
// carriage return before the table) are taken out: nothing of it may control the terminal.
bool controlsTheTerminal(const std::string& drawn) {
    static const std::regex cOwn("\033\\[[0-9]+A\r|\033\\[[JK]");
    const std::string rest = std::regex_replace(drawn, cOwn, "");
    for (size_t k = 0; k < rest.size(); ++k) {
        const auto c = static_cast<unsigned char>(rest[k]);
        const auto before = k == 0 ? 0 : static_cast<unsigned char>(rest[k - 1]);
        // A C1 character as UTF-8, or a lone byte of that range (no lead byte before it).
        const bool c1 = c >= 0x80 && c <= 0x9F && (before < 0x80 || before == 0xC2);
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
            return true;
    }
    return false;
}

// The converter's serial number, the port's name, the logger's class and the worker's result
// are shown escaped in the table, the lines and the list at the end.
TEST(StationView, TextsFromOutsideNeverControlTheTerminal) {
    StationRow row = finishedRow(cHostile, cHostile);
    row.usb.serialNumber = cHostile;
    row.record.classBefore = cHostile;
    row.state = RowState::failed;
    for (const auto mode : {StationView::Mode::table, StationView::Mode::lines}) {
        SCOPED_TRACE(mode == StationView::Mode::table ? "table" : "lines");
        std::ostringstream out;
        StationView view(out, mode, 300);
        view.draw({row});
        view.rowChanged(row);
        view.ended({row}, 0, 1, 20);
        view.rowRemoved(row);
        EXPECT_FALSE(controlsTheTerminal(out.str())) << out.str();
        EXPECT_NE(out.str().find(cHostileShown + ": failed, " + cHostileShown + " 1.16: " + cHostileShown),
                  std::string::npos)
            << out.str();
    }
    std::ostringstream table;
    StationView(table, StationView::Mode::table, 300).draw({row});
    EXPECT_EQ(shownLines(table.str())
                  .at(1)
                  .rfind(fittedToWidth(cHostileShown, 16) + " " + fittedToWidth(cHostileShown, 12) + " ", 0),
              0u)
        << table.str();
}

// Unchanged, the table is not written again; after a resize it is, from its first line,
// which a terminal that rewrapped the old lines has moved up by as many lines as they now take.
TEST(StationTable, RedrawsInPlaceAfterAResize) {
    std::ostringstream out;
    StationView view(out, StationView::Mode::table, 120);
    const std::vector<StationRow> rows = {finishedRow("ttyUSB0", cLongResult), finishedRow("ttyUSB1", cLongResult)};
    view.draw(rows);
    ASSERT_EQ(out.str().rfind("PORT", 0), 0u) << "the first drawing starts where the cursor is";
    out.str("");
    view.draw(rows);
    EXPECT_EQ(out.str(), "");

    const struct {
        int columns;
        const char* cursorUp; // three lines of 119 columns
    } cases[] = {{60, "\033[6A\r"}, {40, "\033[9A\r"}, {119, "\033[3A\r"}, {200, "\033[3A\r"}};
    const int before = 120;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        view.setColumns(c.columns);
        view.draw(rows);
        EXPECT_EQ(out.str().rfind(c.cursorUp, 0), 0u) << out.str().substr(0, 8);
        EXPECT_EQ(out.str().substr(out.str().size() - 3), "\033[J");
        out.str("");
        // Back at the width drawn, for the next case.
        view.setColumns(before);
        view.draw(rows);
        out.str("");
    }
}

// A warning on a terminal that shows both streams: the table is cleared, the warning written
// where it began and the table drawn again below it, so that no redraw overwrites it.
TEST(StationTable, AWarningStaysAboveTheRedrawnTable) {
    std::ostringstream terminal;
    StationView view(terminal, StationView::Mode::table, 120);
    const std::vector<StationRow> rows = {finishedRow("ttyUSB0", "ok")};
    view.draw(rows);
    terminal.str("");
    view.warning(terminal, "a warning");
    view.draw(rows);
    EXPECT_EQ(terminal.str().rfind("\033[2A\r\033[Ja warning\nPORT", 0), 0u) << terminal.str();
}

} // namespace

} // namespace lumbra
