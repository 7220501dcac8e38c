// A one-line progress bar redrawn in place on a terminal.
#pragma once
#include <ostream>

class ProgressBar {
public:
    // Draws nothing unless enabled (the stream is a terminal).
    ProgressBar(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}

    void show(int percent);
    // Removes the bar so that other text can be written on its line.
    void hide();
    // Draws the bar again after hide.
    void restore();
    // Leaves the bar as it stands and moves to the next line.
    void finish();

private:
    std::ostream& out_;
    bool enabled_;
    bool shown_ = false;
    int percent_ = -1;
};
