// A one-line progress bar redrawn in place on a terminal, with the time spent and the time
// left at the pace so far, or plain progress lines where the terminal cannot redraw a line.
#pragma once
#include <chrono>
#include <ostream>
#include <string>

namespace lumbra {

class ProgressBar {
public:
    // None: draws nothing (not a terminal, or one something else writes to). Live: one line
    // redrawn in place. Lines: a line "Progress NN%" for every tenth reached, nothing to
    // hide or restore.
    enum class Style { none, live, lines };

    ProgressBar(std::ostream& out, Style style) : out_(out), style_(style) {}
    // Live on a terminal (enabled), nothing otherwise.
    ProgressBar(std::ostream& out, bool enabled) : ProgressBar(out, enabled ? Style::live : Style::none) {}

    // Starts the elapsed time.
    void start() { started_ = std::chrono::steady_clock::now(); }
    void show(int percent);
    // Removes the bar so that other text can be written on its line.
    void hide();
    // Draws the bar again after hide.
    void restore();
    // Leaves the bar as it stands and moves to the next line.
    void finish();

    // "[####    ] 42%  0:12 elapsed, 0:17 left" for a bar of width characters.
    static std::string text(int percent, std::chrono::seconds elapsed, int width);

private:
    void showLine(int percent);

    std::ostream& out_;
    Style style_;
    bool shown_ = false;
    int percent_ = -1;
    int lastLine_ = -1;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

} // namespace lumbra
