// A one-line progress bar redrawn in place on a terminal, with the time spent and the
// time left at the pace so far.
#pragma once
#include <chrono>
#include <ostream>
#include <string>

class ProgressBar {
public:
    // Draws nothing unless enabled (the stream is a terminal nothing else writes to).
    ProgressBar(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}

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
    std::ostream& out_;
    bool enabled_;
    bool shown_ = false;
    int percent_ = -1;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};
