#include "cli/ProgressBar.h"

#include <algorithm>
#include <string>

namespace {
constexpr int cBarWidth = 40;
constexpr int cLineStep = 10;
} // namespace

void ProgressBar::show(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    if (style_ == Style::Lines)
        showLine(percent_);
    if (style_ != Style::Live)
        return;
    const int filled = percent_ * cBarWidth / 100;
    out_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(cBarWidth - filled), ' ') << "] " << percent_ << "%\033[K" << std::flush;
    shown_ = true;
}

void ProgressBar::showLine(int percent) {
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
