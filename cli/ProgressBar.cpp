/*
 * Draws progress as a bar redrawn in place or as a line per tenth, depending on the style. show
 * stores the percentage before it looks at the style, and restore draws from that stored value
 * after hide. shown_ is set by the live bar alone, so hide and finish write nothing in the other
 * styles.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace lumbra {

namespace {

constexpr int cBarWidth = 30;
constexpr int cLineStep = 10;

std::string minutes(std::chrono::seconds time) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld:%.2lld", static_cast<long long>(time.count() / 60),
                  static_cast<long long>(time.count() % 60));
    return text;
}

} // namespace

std::string ProgressBar::text(int percent, std::chrono::seconds elapsed, int width) {
    percent = std::clamp(percent, 0, 100);
    // Rounds down: 25% of width 30 fills 7 characters and leaves 23 blank. If 30 seconds have
    // passed, the time left is 30 * 75 / 25 = 90 seconds, "1:30".
    const int filled = percent * width / 100;
    // The time left at the pace so far; unknown until there is some progress.
    const std::string left =
        percent == 0 ? "-:--" : minutes(std::chrono::seconds(elapsed.count() * (100 - percent) / percent));
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), ' ') +
           "] " + std::to_string(percent) + "%  " + minutes(elapsed) + " elapsed, " + left + " left";
}

void ProgressBar::show(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    if (style_ == Style::lines)
        showLine(percent_);
    if (style_ != Style::live)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
    out_ << '\r' << text(percent_, elapsed, cBarWidth) << "\033[K" << std::flush;
    shown_ = true;
}

void ProgressBar::showLine(int percent) {
    // 47 becomes 40. A jump from 18 to 45 writes 40 alone, without a line for 30.
    const int step = percent / cLineStep * cLineStep;
    if (step == lastLine_) // a restarted run falls back to 0: its tenths are written again
        return;
    lastLine_ = step;
    out_ << "Progress " << step << "%\n" << std::flush;
}

void ProgressBar::hide() {
    if (!shown_)
        return;
    out_ << "\r\033[K" << std::flush;
    shown_ = false;
}

void ProgressBar::restore() {
    if (percent_ >= 0)
        show(percent_);
}

void ProgressBar::finish() {
    if (!shown_)
        return;
    out_ << '\n' << std::flush;
    shown_ = false;
    percent_ = -1;
}

} // namespace lumbra
