#include "cli/ProgressBar.h"

#include <algorithm>
#include <string>

namespace {
constexpr int cBarWidth = 40;
}

void ProgressBar::show(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    if (!enabled_)
        return;
    const int filled = percent_ * cBarWidth / 100;
    out_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(cBarWidth - filled), ' ') << "] " << percent_ << "%\033[K" << std::flush;
    shown_ = true;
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
