// What the Qt programs do before they open a window: answer --help and --version, and find
// out whether there is a display at all (Qt aborts when it finds none, so a program says why
// and ends cleanly instead).
#pragma once
#include <functional>

namespace lumbra {

// Handles --help (-h) through printHelp and --version, without a display; true when the
// program should end.
bool answeredInfoRequest(int argc, char** argv, const char* program, const std::function<void()>& printHelp);

// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set, or -platform is given.
bool displayAvailable(int argc, char** argv);

} // namespace lumbra
