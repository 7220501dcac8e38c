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
