#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int cBarWidth = 30;

std::string minutes(std::chrono::seconds time) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld:%.2lld", static_cast<long long>(time.count() / 60),
                  static_cast<long long>(time.count() % 60));
    return text;
}

} // namespace

std::string ProgressBar::text(int percent, std::chrono::seconds elapsed, int width) {
    percent = std::clamp(percent, 0, 100);
    const int filled = percent * width / 100;
    // The time left at the pace so far; unknown until there is some progress.
    const std::string left =
        percent == 0 ? "-:--" : minutes(std::chrono::seconds(elapsed.count() * (100 - percent) / percent));
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), ' ') +
           "] " + std::to_string(percent) + "%  " + minutes(elapsed) + " elapsed, " + left + " left";
}

void ProgressBar::show(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    if (!enabled_)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
    out_ << '\r' << text(percent_, elapsed, cBarWidth) << "\033[K" << std::flush;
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
