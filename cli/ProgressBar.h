// A one-line progress bar redrawn in place on a terminal, or plain progress lines where
// the terminal cannot redraw a line.
#pragma once
#include <ostream>

class ProgressBar {
public:
    // None: draws nothing (not a terminal). Live: one line redrawn in place. Lines: a
    // line "Progress NN%" for every tenth reached, nothing to hide or restore.
    enum class Style { None, Live, Lines };

    ProgressBar(std::ostream& out, Style style) : out_(out), style_(style) {}
    // Live on a terminal (enabled), nothing otherwise.
    ProgressBar(std::ostream& out, bool enabled) : ProgressBar(out, enabled ? Style::Live : Style::None) {}

    void show(int percent);
    // Removes the bar so that other text can be written on its line.
    void hide();
    // Draws the bar again after hide.
    void restore();
    // Leaves the bar as it stands and moves to the next line.
    void finish();

private:
    void showLine(int percent);

    std::ostream& out_;
    Style style_;
    bool shown_ = false;
    int percent_ = -1;
    int lastLine_ = -1;
};
